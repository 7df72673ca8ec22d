#include "demarrage/desinstallation.h"

#include <iostream>

#include "demarrage/question_desinstallation.h"
#include "donnees/donnees.h"
#include "instance/instance.h"
#include "vartel/base/diagnostic.h"
#include "vartel/compte/coffre.h"
#include "vartel/maj/installation.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/plateforme/theme_systeme.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::coquille {

namespace {

// Long enough for the window loop to see the request (every 250 ms) and end.
constexpr std::chrono::milliseconds kAttenteFinInstance{10'000};

}  // namespace

int desinstaller_programme(const plateforme::Dossiers& dossiers) {
  auto bureau = plateforme::entrees_bureau_xdg(dossiers);
  auto donnees = dossier_donnees(dossiers);
  maj::ContexteDesinstallation contexte{bureau.get(),
                                        donnees.ok() ? std::optional<std::filesystem::path>(*donnees) : std::nullopt,
                                        compte::effacer_jeton_coffre};
  if (donnees.ok()) {
    contexte.arreter_instance = [dossier = *donnees] {
      if (!arreter_instance(plateforme::verrous_systeme(), dossier, kAttenteFinInstance))
        signaler("désinstallation : l'instance en cours ne s'est pas arrêtée");
    };
  }
  auto question = [](std::shared_ptr<maj::ReponseDesinstallation> reponse) {
    // A window that cannot open leaves the answer empty: the data stays, as when the
    // window is closed unanswered.
    // The dialog takes the desktop's look once, as the main window does at its first frame.
    const bool sombre = plateforme::creer_theme_systeme()->sombre().value_or(false);
    (void)poser_question_fenetre(std::move(reponse), sombre);
  };
  return maj::desinstaller(dossiers, question, contexte, std::cout);
}

}  // namespace vartel::coquille
