/*
 * Draws the panel that covers the window's inner area and the current view inside it. The panel
 * object must stay alive while its content is drawn, because its constructor opens the ImGui
 * window that its destructor closes.
 */
#include "fenetre/panneau_central.h"

#include <imgui.h>

namespace vartel::coquille {

PanneauCentral::PanneauCentral(const char* id, const ecrans::Palette& palette) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette.fond.vec4());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  // Without NoBringToFrontOnFocus, a click on the panel would raise it above other ImGui windows.
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
}

PanneauCentral::~PanneauCentral() {
  // End is due whatever Begin returned.
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

void dessiner_vue(EtatEcran& ecran, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                  const TouchesCadre& touches, const ServicesEcran& services, float hauteur) {
  ImGui::BeginChild("##vue", ImVec2(0.0f, hauteur), false);
  if (!dessiner_ecran(ecran, fenetre, palette, touches, services)) ecrans::libelle(titre_ecran(ecran), palette.texte);
  // A view taller than the window, when none of its own areas took the scroll key.
  ecrans::defiler_au_clavier();
  ImGui::EndChild();
}

}  // namespace vartel::coquille
