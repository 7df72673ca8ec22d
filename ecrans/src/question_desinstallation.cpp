/*
 * Draws the uninstall question and returns this frame's answer, keeping no state between frames.
 * One table supplies each button's label, its look and the value it returns.
 */
#include "vartel/ecrans/question_desinstallation.h"

#include <imgui.h>

#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"

namespace vartel::ecrans {

namespace {

constexpr float kTailleTitre = 20.0f;

void espace(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

}  // namespace

const std::array<BoutonDesinstallation, 2>& boutons_desinstallation() {
  // Static storage is what allows the table to be returned by reference.
  static constexpr std::array<BoutonDesinstallation, 2> kBoutons = {{{"Garder", false}, {"Effacer", true}}};
  return kBoutons;
}

std::optional<bool> panneau_desinstallation(const Palette& palette) {
  ImGui::PushFont(police(Face::Reguliere, kTailleTitre));
  libelle("Desinstaller Vartel", palette.texte);
  ImGui::PopFont();
  espace(8.0f);
  libelle("Garder ton dictionnaire et ton journal ?", palette.texte);
  espace(12.0f);
  std::optional<bool> reponse;
  bool premier = true;
  for (const auto& b : boutons_desinstallation()) {
    if (!premier) ImGui::SameLine();
    premier = false;
    // Keeping is the safe answer: it gets the accent, erasing the plain fill.
    const bool clic = bouton_choix(b.libelle, !b.effacer, palette);
    noter_widget(b.libelle);
    // "Garder" answers false, which differs from no answer: callers must test for a value before
    // reading it.
    if (clic) reponse = b.effacer;
  }
  return reponse;
}

}  // namespace vartel::ecrans
