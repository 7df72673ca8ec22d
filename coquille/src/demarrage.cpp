#include "demarrage.h"

#include <cstdio>
#include <string>
#include <thread>

#include "vartel/base/canal.h"
#include "vartel/base/diagnostic.h"
#include "donnees.h"
#include "instance.h"
#include "vartel/core/transport.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

void dire(const std::string& ligne) { signaler(ligne); }

}  // namespace

std::optional<Vue> premiere_vue(std::optional<Vue> demandee, const fs::path& dossier) {
  if (demandee) return demandee;
  std::error_code ec;
  auto etat = fs::status(dossier / "accueil-fait", ec);
  if (ec || !fs::exists(etat)) return Vue::accueil;
  return std::nullopt;
}

int demarrage_normal(std::optional<Vue> vue, const plateforme::Dossiers& dossiers, plateforme::VerrouFichier& verrous) {
  auto dossier = dossier_donnees(dossiers);
  if (!dossier.ok()) {
    dire(dossier.erreur());
    return 1;
  }

  VerrouInstance instance;
  if (auto cree = creer_dossier_donnees(*dossier); !cree.ok()) {
    dire("dossier de données non créé : " + cree.erreur());
  } else {
    plateforme::supprimer_temporaires_abandonnes(*dossier);  // saves cut short by a kill
    instance = prendre_verrou_instance(verrous, *dossier);
  }
  if (instance.genre == VerrouInstance::Genre::Occupe) {
    auto depose = deposer_demande(*dossier, vue ? std::string(nom_vue(*vue)) : std::string("ouvrir"));
    if (!depose.ok()) {
      dire(depose.erreur());
      return 2;
    }
    return 0;
  }

  vue = premiere_vue(vue, *dossier);

  auto [envoi, demandes] = canal<std::string>();
  std::thread(surveiller_instance, *dossier, std::move(envoi), std::chrono::milliseconds(250), instance.verrou).detach();

  // Before any service request: every request carries the version in its headers.
  core::set_app_version(core::version_programme());

  // The window is the next step of the program; until then this start ends here, as the
  // window runner's failure does.
  dire("fenêtre indisponible : cette version n'a pas encore de fenêtre (vue " +
       std::string(nom_vue(vue.value_or(Vue::corriger))) + ")");
  return 0;  // the receiver and then the instance lock are released on the way out
}

}  // namespace vartel::coquille
