#include "dessin.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "vartel/ecrans/corps_gestes.h"

namespace vartel::ecrans {

void texte_couleur(std::string_view texte, Couleur couleur, Face face, float taille) {
  ImGui::PushFont(police(face, taille));
  ImGui::PushStyleColor(ImGuiCol_Text, couleur.vec4());
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(texte.data(), texte.data() + texte.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void espace(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

// A struck label: the text, then a line through its middle.
void texte_barre(std::string_view texte, Couleur couleur) {
  ImGui::PushStyleColor(ImGuiCol_Text, couleur.vec4());
  ImGui::TextUnformatted(texte.data(), texte.data() + texte.size());
  ImGui::PopStyleColor();
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  float milieu = (a.y + b.y) * 0.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, milieu), ImVec2(b.x, milieu), couleur.u32(), 1.0f);
}

// The next item on the same row when it fits, else on the next row.
void suivant_dans_rangee(float largeur_suivante) {
  float fin_precedent = ImGui::GetItemRectMax().x;
  float limite = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (fin_precedent + ImGui::GetStyle().ItemSpacing.x + largeur_suivante <= limite) ImGui::SameLine();
}

float largeur_bouton(std::string_view libelle) {
  return ImGui::CalcTextSize(libelle.data(), libelle.data() + libelle.size()).x +
         ImGui::GetStyle().FramePadding.x * 2.0f;
}

void champ_multiligne(const char* id, std::string& texte, int rangees, std::string_view indice) {
  const float hauteur = ImGui::GetTextLineHeight() * static_cast<float>(rangees) + ImGui::GetStyle().FramePadding.y * 2.0f;
  ImGui::InputTextMultiline(id, &texte, ImVec2(-FLT_MIN, hauteur));
  noter_widget(id);
  // The toolkit's multi-line field has no hint of its own.
  if (texte.empty() && !ImGui::IsItemActive()) {
    ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 marge = ImGui::GetStyle().FramePadding;
    ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + marge.x, a.y + marge.y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                        indice.data(), indice.data() + indice.size());
  }
}

// True when the field lost the keyboard in a frame in which Enter was pressed.
bool quitte_par_entree() {
  return ImGui::IsItemDeactivated() &&
         (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
}

}  // namespace vartel::ecrans
