#include "instance/instance.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>
#include <thread>

#include "donnees/donnees.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/reveil_fenetre.h"
#include "vartel/compte/connexion.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDemande = "demande-entrante";

}  // namespace

VerrouInstance prendre_verrou_instance(plateforme::VerrouFichier& verrous, const fs::path& dossier) {
  using G = plateforme::IssueVerrou::Genre;
  auto issue = verrous.essayer(dossier / "instance.verrou");
  VerrouInstance resultat;
  switch (issue.genre) {
    case G::Tenu:
      resultat.genre = VerrouInstance::Genre::Tenu;
      resultat.verrou = std::move(issue.verrou);
      break;
    case G::Occupe:
      resultat.genre = VerrouInstance::Genre::Occupe;
      break;
    case G::Illisible:
      signaler("verrou d'instance illisible : " + issue.detail);
      break;
    case G::Refuse:
      signaler("verrou d'instance refuse : " + issue.detail);
      break;
  }
  return resultat;
}

Resultat<void> deposer_demande(const fs::path& dossier, std::string_view texte) {
  if (auto r = plateforme::remplacer_fichier(dossier / kDemande, texte); !r.ok())
    return echec("demande non deposee : " + r.erreur());
  return {};
}

namespace {

bool verrou_libre(plateforme::VerrouFichier& verrous, const fs::path& dossier) {
  return verrous.essayer(dossier / "instance.verrou").genre != plateforme::IssueVerrou::Genre::Occupe;
}

bool attendre_verrou_libre(plateforme::VerrouFichier& verrous, const fs::path& dossier, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!verrou_libre(verrous, dossier)) {
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

bool arreter_detenteur(plateforme::VerrouFichier& verrous, const fs::path& dossier,
                       const std::function<bool(const fs::path&)>& a_arreter, std::chrono::milliseconds limite) {
  // The kernel names the lock's holder: nothing else is ever signalled.
  const auto pid = plateforme::detenteur_verrou(dossier / "instance.verrou");
  if (!pid || *pid == plateforme::identifiant_processus()) return false;
  const auto executable = plateforme::executable_du_processus(*pid);
  if (!executable || !a_arreter(*executable)) return false;
  // A hung or stopped process ignores the request to end: it is then killed.
  for (const bool forcer : {false, true}) {
    if (!plateforme::arreter_processus(*pid, forcer).ok()) break;
    if (attendre_verrou_libre(verrous, dossier, limite / 2)) return true;
  }
  return verrou_libre(verrous, dossier);
}

bool arreter_instance(plateforme::VerrouFichier& verrous, const fs::path& dossier, std::chrono::milliseconds limite) {
  const auto libre = [&] { return verrou_libre(verrous, dossier); };
  if (libre()) return true;
  if (!deposer_demande(dossier, kDemandeQuitter).ok()) return false;
  (void)attendre_verrou_libre(verrous, dossier, limite);
  // A request left untaken would end the next start at once.
  if (auto reste = plateforme::lire_fichier_regulier(dossier / kDemande, 4096); reste.ok() && *reste == kDemandeQuitter)
    (void)plateforme::retirer_sans_suivre(dossier / kDemande);
  return libre();
}

int deposer_lien(std::string_view lien, const std::function<bool(std::string_view)>& reconnu,
                 const plateforme::Dossiers& dossiers) {
  // A link that is not UTF-8 text, or longer than its reader takes, would never be read back
  // by the running instance.
  const std::string lisible = core::utf8_valide(lien);
  if (lisible != lien || core::rogner(lien).size() > compte::kTailleMaxLien || !reconnu(lien)) {
    signaler("ce lien n'est pas un retour ni une invitation Vartel : " + lisible);
    return 2;
  }
  auto dossier = dossier_donnees(dossiers);
  if (!dossier.ok()) {
    signaler(dossier.erreur());
    return 2;
  }
  if (auto cree = creer_dossier_donnees(*dossier); !cree.ok()) {
    signaler("dossier de données non créé : " + cree.erreur());
    return 2;
  }
  if (auto ecrit = plateforme::remplacer_fichier(*dossier / "lien-entrant", core::rogner(lien)); !ecrit.ok()) {
    signaler("lien non déposé : " + ecrit.erreur());
    return 2;
  }
  return 0;
}

namespace {

// A request is a word or a link: anything larger is not one.
constexpr std::size_t kTailleMaxDemande = 4096;
constexpr std::string_view kPrise = ".lue";

bool texte_utf8(std::string_view texte) { return core::utf8_valide(texte) == texte; }

// The request of a hand-off file's text: trimmed, none when blank. What cannot be a request
// (a link, a FIFO, a folder, too large, not UTF-8) has been set aside by the reader, so that
// it is neither delivered nor left blocking the names.
std::optional<std::string> demande_de(std::optional<std::string> texte) {
  if (!texte) return std::nullopt;
  auto demande = core::rogner(*texte);
  if (demande.empty()) return std::nullopt;
  return std::string(demande);
}

bool est_prise(std::string_view nom) {
  return nom.size() > std::string_view(kDemande).size() + kPrise.size() && nom.starts_with(kDemande) &&
         nom[std::string_view(kDemande).size()] == '.' && nom.ends_with(kPrise);
}

}  // namespace

std::optional<std::string> prendre_demande(const fs::path& dossier) {
  fs::path fichier = dossier / kDemande;
  fs::path pris = dossier / (std::string(kDemande) + "." + std::to_string(plateforme::identifiant_processus()) +
                             std::string(kPrise));
  return demande_de(plateforme::prendre_fichier_depose(fichier, pris, kTailleMaxDemande, texte_utf8));
}

std::vector<std::string> demandes_laissees(const fs::path& dossier) {
  std::vector<std::pair<fs::file_time_type, fs::path>> prises;
  std::error_code ec;
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (!est_prise(it->path().filename().string())) continue;
    std::error_code ec_date;
    auto date = it->is_symlink(ec_date) ? fs::file_time_type::min() : it->last_write_time(ec_date);
    prises.emplace_back(ec_date ? fs::file_time_type::min() : date, it->path());
  }
  std::sort(prises.begin(), prises.end());
  std::vector<std::string> demandes;
  for (const auto& [date, pris] : prises)
    if (auto demande = demande_de(plateforme::lire_prise(pris, dossier / kDemande, kTailleMaxDemande, texte_utf8)))
      demandes.push_back(std::move(*demande));
  return demandes;
}

void surveiller_demandes(fs::path dossier, Emetteur<std::string> envoi, std::chrono::milliseconds intervalle) {
  surveiller_instance(std::move(dossier), std::move(envoi), intervalle, nullptr);
}

void surveiller_instance(fs::path dossier, Emetteur<std::string> envoi, std::chrono::milliseconds intervalle,
                         std::shared_ptr<plateforme::VerrouTenu> verrou) {
  // Requests a previous instance claimed but did not live to deliver.
  for (auto& demande : demandes_laissees(dossier)) {
    if (!envoi.envoyer(std::move(demande))) return;
    reveiller_fenetre();
  }
  bool verrou_perdu = false;
  while (envoi.recepteur_present()) {
    if (verrou) {
      // "instance.verrou" deleted or replaced while held would let another instance start.
      bool tenu = verrou->maintenir();
      if (!tenu && !verrou_perdu) signaler("verrou d'instance perdu : instance.verrou remplacé par un autre processus");
      verrou_perdu = !tenu;
    }
    if (auto demande = prendre_demande(dossier)) {
      if (!envoi.envoyer(std::move(*demande))) return;
      reveiller_fenetre();  // a hidden window sleeps until woken
    }
    std::this_thread::sleep_for(intervalle);
  }
}

}  // namespace vartel::coquille
