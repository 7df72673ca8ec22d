#pragma once
// The uninstall question's own small window: two buttons, each storing its answer in the
// shared slot and closing the window.
#include <memory>

#include "vartel/maj/installation.h"
#include "vartel/plateforme/fenetre.h"
#include "vartel/resultat.h"

namespace vartel::coquille {

class AppDesinstallation final : public plateforme::ApplicationFenetre {
 public:
  // Installs the look of `sombre` in the current GUI context, when there is one.
  AppDesinstallation(std::shared_ptr<maj::ReponseDesinstallation> reponse, bool sombre);
  void cadre(plateforme::CommandesFenetre& commandes) override;
  void touche(const plateforme::Touche&) override {}

 private:
  std::shared_ptr<maj::ReponseDesinstallation> reponse_;
  bool sombre_;
  int cadres_ = 0;
};

// "Desinstaller Vartel", 360 × 160 points, an ordinary window.
plateforme::OptionsFenetre options_desinstallation();

// Loads the fonts into the window's context, then builds the dialog.
std::unique_ptr<plateforme::ApplicationFenetre> creer_app_desinstallation(
    std::shared_ptr<maj::ReponseDesinstallation> reponse, bool sombre, plateforme::CommandesFenetre& commandes);

// Runs the question until its window closes; the error is the runner's.
Resultat<void> poser_question_fenetre(std::shared_ptr<maj::ReponseDesinstallation> reponse, bool sombre);

}  // namespace vartel::coquille
