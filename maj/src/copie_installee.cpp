#include "vartel/maj/copie_installee.h"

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

// How the launcher tells the copy it starts that it rolled back: "abandonnee courante".
constexpr const char* kVariableRepli = "VARTEL_REPLI_ANNONCE";

std::string texte_repli(const std::string& abandonnee, const std::string& courante) {
  return "Vartel " + abandonnee + " n'a pas demarre : retour a la version " + courante + ".";
}

// The launcher counts the start of the version it hands over to, before it starts it: a
// version that dies at once, or cannot be started at all, is counted all the same and
// rolled back after two such starts. The version then current is the one to start; it is
// told of the rollback, for its window.
std::optional<fs::path> compter_et_choisir(const fs::path& racine) {
  if (auto issue = demarrer_avec_repli(racine); issue.ok()) {
    if (const auto* repli = std::get_if<issue::Repli>(&*issue)) {
      signaler("mise a jour : " + texte_repli(repli->abandonnee, repli->courante));
      plateforme::poser_variable(kVariableRepli, repli->abandonnee + " " + repli->courante);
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
  const auto annonce = plateforme::prendre_variable(kVariableRepli);
  if (!annonce) return;
  const auto espace = annonce->find(' ');
  if (espace == std::string::npos) return;
  const std::string abandonnee = annonce->substr(0, espace), courante = annonce->substr(espace + 1);
  // Only version texts reach the window.
  if (est_version(abandonnee) && est_version(courante)) noter_etat_maj(texte_repli(abandonnee, courante));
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
