#include "desinstallation.h"

#include <iostream>

#include "donnees.h"
#include "question_desinstallation.h"
#include "vartel/compte/coffre.h"
#include "vartel/maj/installation.h"
#include "vartel/plateforme/entrees_bureau.h"

namespace vartel::coquille {

int desinstaller_programme(const plateforme::Dossiers& dossiers) {
  auto bureau = plateforme::entrees_bureau_xdg(dossiers);
  auto donnees = dossier_donnees(dossiers);
  maj::ContexteDesinstallation contexte{bureau.get(),
                                        donnees.ok() ? std::optional<std::filesystem::path>(*donnees) : std::nullopt,
                                        compte::effacer_jeton_coffre};
  auto question = [](std::shared_ptr<maj::ReponseDesinstallation> reponse) {
    // A window that cannot open leaves the answer empty: the data stays, as when the
    // window is closed unanswered.
    (void)poser_question_fenetre(std::move(reponse), false);
  };
  return maj::desinstaller(dossiers, question, contexte, std::cout, std::cerr);
}

}  // namespace vartel::coquille
