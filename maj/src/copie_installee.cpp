#include "vartel/maj/copie_installee.h"

#include "etat_processus.h"
#include "vartel/base/diagnostic.h"
#include "vartel/maj/chemins.h"
#include "vartel/maj/etat_maj.h"
#include "vartel/maj/installation.h"
#include "vartel/maj/pointeur.h"
#include "vartel/maj/semver.h"
#include "vartel/plateforme/dossier_sur.h"
#include "vartel/plateforme/processus.h"

namespace vartel::maj {

namespace fs = std::filesystem;

namespace {

// The current version's executable, when its folder is ours (no link on the way) and it is
// a regular file.
std::optional<fs::path> executable_courant(const fs::path& racine) {
  auto p = lire_pointeur(racine);
  if (!p.ok() || !*p) return std::nullopt;
  if (!plateforme::ouvrir_dossier_sous(racine, fs::path("versions") / (*p)->courante, false).ok()) return std::nullopt;
  const fs::path candidat = dossier_version(racine, (*p)->courante) / kNomLanceur;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(candidat, ec))) return std::nullopt;
  return candidat;
}

// How the launcher tells the copy it starts that it rolled back ("abandonnee courante"), and
// which version's start it counted for it.
constexpr const char* kVariableRepli = "VARTEL_REPLI_ANNONCE";
constexpr const char* kVariableCompte = "VARTEL_DEMARRAGE_COMPTE";

std::string texte_repli(const std::string& abandonnee, const std::string& courante) {
  return "Vartel " + abandonnee + " n'a pas demarre : retour a la version " + courante + ".";
}

// Taken out of the environment as soon as it is asked for, while this process has no other
// thread, so that no child inherits it; kept for the rest of the process. Only version
// texts are kept.
processus::AnnonceLanceur& annonce_lanceur() {
  auto& a = processus::annonce_lanceur();
  if (auto compte = plateforme::prendre_variable(kVariableCompte))
    a.compte = est_version(*compte) ? compte : std::nullopt;
  if (auto repli = plateforme::prendre_variable(kVariableRepli)) {
    const auto espace = repli->find(' ');
    a.abandonnee.reset();
    a.courante.reset();
    a.repli_a_dire = false;
    if (espace != std::string::npos) {
      std::string abandonnee = repli->substr(0, espace), courante = repli->substr(espace + 1);
      if (est_version(abandonnee) && est_version(courante)) {
        a.abandonnee = std::move(abandonnee), a.courante = std::move(courante);
        a.repli_a_dire = true;
      }
    }
  }
  return a;
}

// The launcher counts the start of the version it hands over to, before it starts it: a
// version that dies at once, or cannot be started at all, is counted all the same and
// rolled back after two such starts. The version then current is the one to start; it is
// told of the rollback, for its window, and of the start counted, which it takes back if
// it only hands its request to a running instance.
std::optional<fs::path> compter_et_choisir(const fs::path& racine) {
  if (auto issue = demarrer_avec_repli(racine); issue.ok()) {
    if (const auto* repli = std::get_if<issue::Repli>(&*issue)) {
      signaler("mise a jour : " + texte_repli(repli->abandonnee, repli->courante));
      plateforme::poser_variable(kVariableRepli, repli->abandonnee + " " + repli->courante);
    } else if (const auto* normale = std::get_if<issue::Normale>(&*issue)) {
      plateforme::poser_variable(kVariableCompte, normale->courante);
    } else if (const auto* sans = std::get_if<issue::SansRepli>(&*issue)) {
      plateforme::poser_variable(kVariableCompte, sans->courante);
    }
  }
  return executable_courant(racine);
}

}  // namespace

DecisionCopie decider_copie(const fs::path& racine, const fs::path& executable) {
  const fs::path exe = chemin_absolu(executable);
  if (lance_depuis_versions(racine, exe)) return {};
  if (exe == chemin_absolu(chemin_lanceur(racine))) {
    const auto candidat = executable_courant(racine);
    if (!candidat) return {};
    return {DecisionCopie::Genre::Relancer, *candidat};
  }
  return {DecisionCopie::Genre::Installer, {}};
}

void annoncer_repli() {
  auto& a = annonce_lanceur();
  if (!a.repli_a_dire) return;
  a.repli_a_dire = false;
  noter_etat_maj(texte_repli(*a.abandonnee, *a.courante));
}

std::optional<std::string> version_abandonnee() { return annonce_lanceur().abandonnee; }

bool copie_de_version(const plateforme::Dossiers& dossiers, const fs::path& executable, const std::string& version) {
  auto racine = racine_installation(dossiers);
  if (!racine.ok()) return false;
  // A file replaced under a running process reads "vartel (deleted)": its folder still tells.
  return chemin_absolu(executable.parent_path()) == chemin_absolu(dossier_version(*racine, version));
}

void annoncer_arret_abandonnee(const std::string& abandonnee) {
  const auto& a = annonce_lanceur();
  const std::string arret = "instance " + abandonnee + " qui ne repondait plus a ete arretee.";
  signaler("mise a jour : l'" + arret);
  if (a.abandonnee && a.courante) noter_etat_maj(texte_repli(*a.abandonnee, *a.courante) + " L'" + arret);
}

void rendre_demarrage_compte(const plateforme::Dossiers& dossiers) {
  const auto& compte = annonce_lanceur().compte;
  if (!compte) return;
  if (auto racine = racine_installation(dossiers); racine.ok()) (void)rendre_demarrage(*racine, *compte);
}

bool est_version_courante(const fs::path& racine, const fs::path& executable) {
  const auto courant = executable_courant(racine);
  return courant && chemin_absolu(*courant) == chemin_absolu(executable);
}

std::optional<fs::path> copie_a_relancer(const plateforme::Dossiers& dossiers, plateforme::EntreesBureau& bureau) {
  auto racine = racine_installation(dossiers);
  if (!racine.ok()) return std::nullopt;
  balayer_temporaires(*racine);
  auto executable = plateforme::chemin_executable();
  if (!executable.ok()) return std::nullopt;
  const DecisionCopie d = decider_copie(*racine, *executable);
  if (d.genre == DecisionCopie::Genre::Continuer) {
    annoncer_repli();
    return std::nullopt;
  }
  if (d.genre == DecisionCopie::Genre::Relancer) return compter_et_choisir(*racine);
  if (auto ok = installer(*racine, chemin_absolu(*executable), bureau); !ok.ok()) {
    signaler("installation impossible", ok.erreur().texte());
    return std::nullopt;
  }
  return chemin_absolu(chemin_lanceur(*racine));
}

}  // namespace vartel::maj
