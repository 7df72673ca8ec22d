#include "vartel/maj/copie_installee.h"

#include "vartel/maj/chemins.h"
#include "vartel/maj/installation.h"
#include "vartel/maj/pointeur.h"

namespace vartel::maj {

namespace fs = std::filesystem;

DecisionCopie decider_copie(const fs::path& racine, const fs::path& executable) {
  const fs::path exe = chemin_absolu(executable);
  if (lance_depuis_versions(racine, exe)) return {};
  if (exe == chemin_absolu(chemin_lanceur(racine))) {
    auto p = lire_pointeur(racine);
    if (!p.ok() || !*p) return {};
    const fs::path candidat = dossier_version(racine, (*p)->courante) / kNomLanceur;
    std::error_code ec;
    if (!fs::is_regular_file(candidat, ec)) return {};
    return {DecisionCopie::Genre::Relancer, candidat};
  }
  return {DecisionCopie::Genre::Installer, {}};
}

std::optional<fs::path> copie_a_relancer(const plateforme::Dossiers& dossiers, plateforme::EntreesBureau& bureau,
                                         std::ostream& erreurs) {
  auto racine = racine_installation(dossiers);
  if (!racine.ok()) return std::nullopt;
  auto executable = plateforme::chemin_executable();
  if (!executable.ok()) return std::nullopt;
  const DecisionCopie d = decider_copie(*racine, *executable);
  if (d.genre == DecisionCopie::Genre::Continuer) return std::nullopt;
  if (d.genre == DecisionCopie::Genre::Relancer) return d.programme;
  if (auto ok = installer(*racine, chemin_absolu(*executable), bureau); !ok.ok()) {
    erreurs << "installation impossible : " << ok.erreur().texte() << "\n";
    return std::nullopt;
  }
  return chemin_absolu(chemin_lanceur(*racine));
}

bool assurer_copie_installee(const plateforme::Dossiers& dossiers, plateforme::EntreesBureau& bureau,
                             plateforme::Lanceur& lanceur, const std::vector<std::string>& arguments,
                             std::ostream& erreurs) {
  const auto cible = copie_a_relancer(dossiers, bureau, erreurs);
  if (!cible) return false;
  // A copy that could not be started is told, and this one runs on.
  if (auto lance = lanceur.lancer_detache(*cible, arguments); !lance.ok()) {
    erreurs << "relance impossible : " << lance.erreur() << "\n";
    return false;
  }
  return true;
}

}  // namespace vartel::maj
