#include "demarrage/demarrage.h"

#include <array>
#include <cstdio>
#include <thread>

#include "demarrage/copie_installee.h"
#include "demarrage/etapes.h"
#include "demarrage/fils_fond.h"
#include "demarrage/panique.h"
#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "donnees/services_compte.h"
#include "fenetre/compte_vue.h"
#include "instance/instance.h"
#include "rappel/rappel.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/fils.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/session.h"
#include "vartel/maj/copie_installee.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

using Issue = Resultat<void, Arret>;

Issue continuer() { return {}; }
Issue arreter(int code) { return echec(Arret{code}); }

Issue copie_installee(Demarrage& d) {
  auto cible = copie_a_relancer(d.options.dossiers);
  if (!cible) return continuer();
  plateforme::Lanceur& lanceur = d.options.lanceur ? *d.options.lanceur : plateforme::lanceur_systeme();
  // A copy that cannot be started must not leave the user with nothing running.
  if (auto lance = lanceur.lancer_detache(*cible, d.options.arguments); !lance.ok()) {
    signaler("relance impossible : " + lance.erreur());
    maj::annoncer_repli();
    return continuer();
  }
  return arreter(0);
}

// Right after a rollback, the instance holding the lock may be the version given up, hung:
// handing the request to it would leave the user with nothing. It is ended instead.
bool ecarter_version_abandonnee(Demarrage& d) {
  const auto abandonnee = maj::version_abandonnee();
  if (!abandonnee) return false;
  const auto de_l_abandonnee = [&](const fs::path& exe) {
    return maj::copie_de_version(d.options.dossiers, exe, *abandonnee);
  };
  if (!arreter_detenteur(d.options.verrous, *d.dossier, de_l_abandonnee, std::chrono::seconds(6))) return false;
  maj::annoncer_arret_abandonnee(*abandonnee);
  return true;
}

Issue dossier_et_verrou(Demarrage& d) {
  auto dossier = dossier_donnees(d.options.dossiers);
  if (!dossier.ok()) {
    signaler(dossier.erreur());
    return arreter(1);
  }
  d.dossier = *dossier;
  if (auto cree = creer_dossier_donnees(*dossier); !cree.ok()) {
    signaler("dossier de données non créé : " + cree.erreur());
    return continuer();
  }
  plateforme::supprimer_temporaires_abandonnes(*dossier);  // saves cut short by a kill
  d.instance = prendre_verrou_instance(d.options.verrous, *dossier);
  if (d.instance.genre == VerrouInstance::Genre::Occupe && ecarter_version_abandonnee(d))
    d.instance = prendre_verrou_instance(d.options.verrous, *dossier);
  if (d.instance.genre != VerrouInstance::Genre::Occupe) return continuer();
  // Not the instance: the start the launcher counted for this process is taken back.
  maj::rendre_demarrage_compte(d.options.dossiers);
  auto depose = deposer_demande(*dossier, d.vue ? std::string(nom_vue(*d.vue)) : std::string("ouvrir"));
  if (!depose.ok()) {
    signaler(depose.erreur());
    return arreter(2);
  }
  return arreter(0);
}

Issue choisir_premiere_vue(Demarrage& d) {
  d.vue = premiere_vue(d.vue, *d.dossier);
  return continuer();
}

Issue surveiller_les_demandes(Demarrage& d) {
  auto [envoi, demandes] = canal<std::string>();
  d.demandes.emplace(std::move(demandes));
  if (d.options.fils)
    lancer_fil("surveillance de l'instance", [dossier = *d.dossier, envoi = std::move(envoi), verrou = d.instance.verrou]() mutable {
      surveiller_instance(std::move(dossier), std::move(envoi), std::chrono::milliseconds(250), verrou);
    });
  return continuer();
}

Issue session(Demarrage& d) {
  auto dossier = dossier_donnees(d.options.dossiers);
  installer_services_compte();
  compte::charger_session(dossier.ok() ? std::optional<fs::path>(*dossier) : std::nullopt);
  // The sign-in gate shows the cached name at every frame: read once here, never by a frame.
  (void)verrou_nom_affiche();
  return continuer();
}

// The running copy becomes the handler of "vartel://" links, merged into the desktop's
// associations by the installer's own code, which keeps other programs' handlers.
Resultat<void> poser_schema_url(const plateforme::Dossiers& dossiers) {
  auto programme = plateforme::chemin_executable();
  if (!programme.ok()) return echec("chemin de l'app inconnu : " + programme.erreur());
  return plateforme::entrees_bureau_xdg(dossiers)->poser_gestionnaire_liens(*programme, {"--lien"});
}

Issue schema(Demarrage& d) {
  const Resultat<void> pose = poser_schema_url(d.options.dossiers);
  // Before the link watcher starts and before any sign-in can be asked.
  compte::poser_schema(pose.ok());
  if (!pose.ok()) {
    signaler("schema vartel:// non pose, connexion par code court : " + pose.erreur());
  }
  return continuer();
}

Issue liens(Demarrage& d) {
  if (d.options.fils) lancer_fil("surveillance de lien-entrant", compte::surveiller_lien_entrant);
  return continuer();
}

Issue rappel(Demarrage& d) {
  // Each pass also starts the progress catch-up.
  if (d.options.fils) lancer_fil("rappel du lundi", [] { rappel_hebdo([] { lancer_rattrapage(); }); });
  return continuer();
}

Issue mises_a_jour(Demarrage& d) {
  // The window reads the update status at every frame; it needs no wake-up from this thread.
  if (d.options.fils) lancer_fil_maj(PoigneeRepeindre(), d.options.dossiers);
  return continuer();
}

Issue fenetre(Demarrage& d) {
  if (!d.options.fenetre) {
    signaler("fenêtre indisponible : pas d'affichage dans ce programme");
    return continuer();
  }
  auto r = d.options.fenetre(std::move(*d.demandes), d.vue);
  // Records that waited for another process's hold on the journal go in before the end; the
  // window is gone, so the wait may be longer.
  if (ajouter_au_journal(init_verrou_journal(), {}, "fr", "", std::chrono::seconds(5)))
    signaler("journal", "tenu par un autre Vartel : les dernières fautes n'y sont pas notées");
  if (r.ok()) return continuer();
  // The keyboard library has a message of its own saying how to install it.
  if (auto message = message_bibliotheque_manquante(r.erreur())) {
    std::fputs(message->c_str(), stderr);
    return arreter(3);
  }
  signaler("fenêtre indisponible : " + r.erreur());
  return continuer();
}

constexpr std::array<Etape<Demarrage>, 10> kEtapes = {{
    {"copie installée", copie_installee},
    {"dossier de données et verrou d'instance", dossier_et_verrou},
    {"première vue", choisir_premiere_vue},
    {"surveillance des demandes", surveiller_les_demandes},
    {"session sauvée", session},
    {"schéma vartel://", schema},
    {"surveillance des liens", liens},
    {"rappel hebdomadaire", rappel},
    {"mises à jour", mises_a_jour},
    {"fenêtre", fenetre},
}};

}  // namespace

std::optional<Vue> premiere_vue(std::optional<Vue> demandee, const fs::path& dossier) {
  if (demandee) return demandee;
  std::error_code ec;
  auto etat = fs::status(dossier / "accueil-fait", ec);
  if (ec || !fs::exists(etat)) return Vue::accueil;
  return std::nullopt;
}

int demarrage_normal(std::optional<Vue> vue, OptionsDemarrage options) {
  Demarrage d{std::move(options), vue, std::nullopt, {}, std::nullopt};
  auto issue = executer_etapes<Demarrage>(kEtapes, d);
  // The hand-off receiver, then the instance lock, are released on the way out.
  return issue.ok() ? 0 : issue.erreur().code;
}

int demarrage_normal(std::optional<Vue> vue, const plateforme::Dossiers& dossiers, plateforme::VerrouFichier& verrous) {
  OptionsDemarrage options{dossiers, verrous, nullptr, {}, true, {}};
  return demarrage_normal(vue, std::move(options));
}

}  // namespace vartel::coquille
