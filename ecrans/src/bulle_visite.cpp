/*
 * Draws the guided tour's bubble as an ImGui window and the ring around the view it talks about.
 * bulle_visite opens the window, has contenu_bulle lay out the title, counter, text and buttons,
 * then paints the shadow, fill and border beneath them. It hands back the button pressed and the
 * bubble's top and bottom edges. The small functions between are pure arithmetic and wording, with
 * no ImGui state.
 */
#include "vartel/ecrans/bulle_visite.h"

#include <cmath>

#include "dessin.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::ecrans {

namespace {

constexpr float kLargeur = 400.0f;
constexpr float kArrondi = 10.0f;

// The toolkit draws no shadow: layers of growing rectangles, each faint, fade outwards.
void ombre(ImDrawList* dl, ImVec2 min, ImVec2 max) {
  constexpr int kCouches = 8;
  constexpr float kFlou = 16.0f, kDecalage = 4.0f, kAlpha = 60.0f;
  for (int i = kCouches; i >= 1; --i) {
    // The spread e runs from 16 down to 2 points in steps of 2. Alpha 60 / 8 is cut to 7 per
    // layer, and the layers add up where they overlap, so the shadow is darkest next to the
    // bubble.
    const float e = kFlou * static_cast<float>(i) / kCouches;
    dl->AddRectFilled(ImVec2(min.x - e, min.y - e + kDecalage), ImVec2(max.x + e, max.y + e + kDecalage),
                      IM_COL32(0, 0, 0, static_cast<int>(kAlpha / kCouches)), kArrondi + e);
  }
}

ActionBulle contenu_bulle(const ContenuBulle& c, const Palette& p) {
  ActionBulle action = ActionBulle::Rien;
  const float x0 = ImGui::GetCursorPosX();
  // A zero-height item as wide as the content keeps the auto-sized window from shrinking around a
  // short text.
  ImGui::Dummy(ImVec2(kLargeur, 0.0f));
  ImFont* const police_titre = police(Face::Grasse, 17.0f);
  ImGui::PushFont(police_titre);
  ImGui::PushStyleColor(ImGuiCol_Text, p.texte.vec4());
  ImGui::TextUnformatted(c.titre.data(), c.titre.data() + c.titre.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  const std::string compteur = compteur_bulle(c.index, c.total);
  ImFont* const police_compteur = police(Face::Reguliere, kTaillePetite);
  ImGui::PushFont(police_compteur);
  // Right-aligned: a counter 50 wide starts at x0 + 350. CalcTextSize measures with the current
  // font, so the counter's font must already be pushed.
  ImGui::SameLine(x0 + kLargeur - ImGui::CalcTextSize(compteur.c_str()).x);
  // On the title's baseline: a row puts the tops of its items together.
  // Ascents are in the atlas' pixels, which the global scale turns into points.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                       (police_titre->Ascent - police_compteur->Ascent) * ImGui::GetIO().FontGlobalScale);
  ImGui::PushStyleColor(ImGuiCol_Text, p.accent.vec4());
  ImGui::TextUnformatted(compteur.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  espace(4.0f);
  ImGui::PushTextWrapPos(x0 + kLargeur);
  ImGui::PushStyleColor(ImGuiCol_Text, p.texte.vec4());
  ImGui::TextUnformatted(c.texte.data(), c.texte.data() + c.texte.size());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  espace(10.0f);
  if (bouton_choix("Passer", false, p)) action = ActionBulle::Passer;
  noter_widget("Passer");
  const std::string_view suivant = libelle_suivant(c.index, c.total);
  ImGui::SameLine(x0 + kLargeur - largeur_bouton(suivant));
  if (bouton_accent(suivant, p)) action = ActionBulle::Suivant;
  noter_widget(suivant);
  return action;
}

}  // namespace

std::string compteur_bulle(std::size_t index, std::size_t total) {
  return std::to_string(index + 1) + " sur " + std::to_string(total);
}

// The index counts from 0: of 5 steps, index 3 gives "Suivant" and index 4 "Terminer". Adding to
// the index instead of subtracting from the total avoids unsigned wraparound when the total is 0.
std::string_view libelle_suivant(std::size_t index, std::size_t total) {
  return index + 1 < total ? "Suivant" : "Terminer";
}

float hauteur_sous_vue(float bas_bulle, float haut_ecran) { return std::ceil(bas_bulle + 24.0f - haut_ecran); }

// Counts the space above the bubble twice, so the same room is left below it: a zone 60 below the
// screen's top and a bubble 200 high give 2 * 84 + 200 = 368.
float hauteur_bulle_seule(float haut_zone, float haut_ecran, float hauteur_bulle) {
  return std::ceil(2.0f * (haut_zone - haut_ecran + 24.0f) + hauteur_bulle);
}

// Nearest multiple of 1/32: 10.02 becomes 321 / 32 = 10.03125.
float au_trente_deuxieme(float x) { return std::round(x * 32.0f) / 32.0f; }

Bulle bulle_visite(const char* id, ImVec2 position, ImVec2 pivot, const ContenuBulle& contenu, const Palette& p) {
  // The pivot is the fraction of the window placed on the position: (0.5, 0) centres the bubble
  // horizontally with its top there.
  ImGui::SetNextWindowPos(position, ImGuiCond_Always, pivot);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 14.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
  // Begin has read the padding and border by now; popping here keeps them from anything opened
  // later.
  ImGui::PopStyleVar(2);
  Bulle b;
  // On the frame it appears, an auto-sized window has no size taken from its content yet, so haut
  // and bas are not to be relied on.
  b.mesuree = !ImGui::IsWindowAppearing();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Channel 0 merges beneath channel 1, which lets the background be drawn after the content. The
  // content must not split this draw list again: ImGui forbids nesting.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  b.action = contenu_bulle(contenu, p);
  dl->ChannelsSetCurrent(0);
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  // The shadow spills up to 20 points below the window, so the window's own clipping is replaced,
  // not intersected, by the whole viewport's.
  dl->PushClipRect(vue->Pos, ImVec2(vue->Pos.x + vue->Size.x, vue->Pos.y + vue->Size.y), false);
  ombre(dl, min, max);
  dl->AddRectFilled(min, max, p.fond.u32(), kArrondi);
  dl->AddRect(min, max, p.accent_clair.u32(), kArrondi, 0, 2.0f);
  dl->PopClipRect();
  dl->ChannelsMerge();
  b.haut = min.y;
  b.bas = max.y;
  ImGui::End();
  return b;
}

void cerner_vue(ImVec2 min, ImVec2 max, const Palette& p) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  dl->PushClipRect(vue->Pos, ImVec2(vue->Pos.x + vue->Size.x, vue->Pos.y + vue->Size.y), false);
  // Outside the rectangle: the 2-point line's middle sits 1 point beyond the 4-point gap.
  dl->AddRect(ImVec2(min.x - 5.0f, min.y - 5.0f), ImVec2(max.x + 5.0f, max.y + 5.0f), p.accent_clair.u32(), 6.0f, 0,
              2.0f);
  dl->PopClipRect();
}

}  // namespace vartel::ecrans
