#include "desinstallation.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>
#include <string>

#include "donnees.h"
#include "vartel/compte/coffre.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

void repondre_depuis(std::istream& entree, std::ostream& sortie, maj::ReponseDesinstallation& reponse) {
  sortie << "Garder ton dictionnaire et ton journal ? [Garder/effacer] " << std::flush;
  std::string ligne;
  if (!std::getline(entree, ligne)) return;
  const auto blanc = [](unsigned char c) { return std::isspace(c) != 0; };
  ligne.erase(ligne.begin(), std::find_if_not(ligne.begin(), ligne.end(), blanc));
  ligne.erase(std::find_if_not(ligne.rbegin(), ligne.rend(), blanc).base(), ligne.end());
  std::transform(ligne.begin(), ligne.end(), ligne.begin(), [](unsigned char c) { return std::tolower(c); });
  std::lock_guard garde(reponse.verrou);
  reponse.effacer = ligne == "e" || ligne == "effacer";
}

int desinstaller_programme(const plateforme::Dossiers& dossiers) {
  auto bureau = plateforme::entrees_bureau_xdg(dossiers);
  auto donnees = dossier_donnees(dossiers);
  maj::ContexteDesinstallation contexte{bureau.get(),
                                        donnees.ok() ? std::optional<std::filesystem::path>(*donnees) : std::nullopt,
                                        compte::effacer_jeton_coffre};
  auto question = [](std::shared_ptr<maj::ReponseDesinstallation> reponse) {
    // Nobody to ask: the data stays, as when the question is closed unanswered.
    if (plateforme::entree_est_terminal()) repondre_depuis(std::cin, std::cout, *reponse);
  };
  return maj::desinstaller(dossiers, question, contexte, std::cout, std::cerr);
}

}  // namespace vartel::coquille
