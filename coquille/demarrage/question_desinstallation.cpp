#include "demarrage/question_desinstallation.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "vartel/base/diagnostic.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/question_desinstallation.h"

namespace vartel::coquille {

AppDesinstallation::AppDesinstallation(std::shared_ptr<maj::ReponseDesinstallation> reponse, bool sombre)
    : reponse_(std::move(reponse)), sombre_(sombre) {
  if (!ImGui::GetCurrentContext()) return;
  ImGui::GetStyle() = ecrans::visuels_theme(ImGui::GetStyle(), sombre_);
}

void AppDesinstallation::cadre(plateforme::CommandesFenetre& commandes) {
  // The toolkit lays a new window out over its first frames, and sees a click only on the
  // frame after the press: those frames come without an event to wake the loop.
  if (cadres_ < 3) {
    ++cadres_;
    commandes.repeindre();
  } else if (ImGui::IsAnyMouseDown() || ImGui::IsAnyItemActive()) {
    commandes.repeindre_dans(std::chrono::milliseconds(16));
  }
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vue->Pos);
  ImGui::SetNextWindowSize(vue->Size);
  ImGui::Begin("##desinstallation", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  const auto reponse = ecrans::panneau_desinstallation(ecrans::palette(sombre_));
  ImGui::End();
  if (!reponse) return;
  {
    std::lock_guard garde(reponse_->verrou);
    reponse_->effacer = *reponse;
  }
  commandes.fermer();
}

plateforme::OptionsFenetre options_desinstallation() {
  plateforme::OptionsFenetre options;
  options.nom_application = "Desinstaller Vartel";
  options.titre = "Desinstaller Vartel";
  options.taille = {360, 160};
  options.ordinaire = true;
  return options;
}

std::unique_ptr<plateforme::ApplicationFenetre> creer_app_desinstallation(
    std::shared_ptr<maj::ReponseDesinstallation> reponse, bool sombre, plateforme::CommandesFenetre& commandes) {
  if (auto p = ecrans::charger_polices_fenetre(commandes.pixels_par_point()); !p.ok()) signaler(p.erreur());
  // Tab and Space answer as well as the pointer (the window's backend maps the keys).
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  return std::make_unique<AppDesinstallation>(std::move(reponse), sombre);
}

Resultat<void> poser_question_fenetre(std::shared_ptr<maj::ReponseDesinstallation> reponse, bool sombre) {
  return plateforme::executer_fenetre(options_desinstallation(), [&](plateforme::CommandesFenetre& c) {
    return creer_app_desinstallation(reponse, sombre, c);
  });
}

}  // namespace vartel::coquille
