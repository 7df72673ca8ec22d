#include "dessin.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "vartel/core/unicode.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::ecrans {

// ---- fields that lose no character

namespace {

constexpr char32_t kPremierPrive = 0xE000, kDernierPrive = 0xF8FF;

bool a_preter(char32_t point) { return point > 0xFFFF || (point >= kPremierPrive && point <= kDernierPrive); }

// Per field, the code points lent so far, in order: the i-th is lent as U+E000 + i. The
// table only grows while the field lives, so a character the toolkit still holds keeps its
// meaning from frame to frame.
std::unordered_map<ImGuiID, std::vector<char32_t>>& tables_pretes() {
  static std::unordered_map<ImGuiID, std::vector<char32_t>> t;
  return t;
}

// Only text with a lead byte of U+E000 or above can hold such a character.
bool peut_contenir(std::string_view texte) {
  for (char c : texte)
    if (static_cast<unsigned char>(c) >= 0xEE) return true;
  return false;
}

// The text with each code point that `remplacant` maps to another one replaced by it; every
// other byte is kept as it is.
template <class Remplacant>
std::string transcrire(std::string_view texte, Remplacant remplacant) {
  if (!peut_contenir(texte)) return std::string(texte);
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t debut = i;
    const std::optional<char32_t> autre = remplacant(core::decoder_point(texte, i));
    if (autre) {
      core::ajouter_utf8(sortie, *autre);
    } else {
      sortie.append(texte.substr(debut, i - debut));
    }
  }
  return sortie;
}

// The toolkit edits 16-bit characters, so a code point past U+FFFF (an emoji) would be lost
// at the first keystroke in a field. Such code points (and private-use ones, so that none is
// mistaken for another) are lent to the field as private-use characters and given back.
std::string pour_champ(std::string_view texte, std::vector<char32_t>& pretes) {
  return transcrire(texte, [&pretes](char32_t point) -> std::optional<char32_t> {
    if (!a_preter(point)) return std::nullopt;
    std::size_t rang = 0;
    while (rang < pretes.size() && pretes[rang] != point) ++rang;
    if (rang == pretes.size() && rang <= kDernierPrive - kPremierPrive) pretes.push_back(point);
    if (rang == pretes.size()) return std::nullopt;  // every slot taken: left as it is
    return kPremierPrive + static_cast<char32_t>(rang);
  });
}

std::string depuis_champ(std::string_view texte, const std::vector<char32_t>& pretes) {
  return transcrire(texte, [&pretes](char32_t point) -> std::optional<char32_t> {
    if (point < kPremierPrive || point > kDernierPrive || point - kPremierPrive >= pretes.size()) return std::nullopt;
    return pretes[point - kPremierPrive];
  });
}

}  // namespace

bool champ_fidele(const char* id, std::string& texte, std::string_view indice, bool multiligne, ImVec2 taille) {
  auto& pretes = tables_pretes()[ImGui::GetID(id)];
  std::string prete = pour_champ(texte, pretes);
  const ImGuiID cle = avant_champ(id);
  const bool change = multiligne ? ImGui::InputTextMultiline(id, &prete, taille)
                                 : ImGui::InputTextWithHint(id, insecables(indice).c_str(), &prete);
  apres_champ(cle);
  if (change) texte = depuis_champ(prete, pretes);
  if (!ImGui::IsItemActive() && !peut_contenir(texte)) pretes.clear();
  return change;
}

void texte_couleur(std::string_view texte, Couleur couleur, Face face, float taille) {
  ImGui::PushFont(police(face, taille));
  ImGui::PushStyleColor(ImGuiCol_Text, couleur.vec4());
  texte_enveloppe(texte, 0.0f, true);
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
bool suivant_dans_rangee(float largeur_suivante) {
  float fin_precedent = ImGui::GetItemRectMax().x;
  float limite = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (fin_precedent + ImGui::GetStyle().ItemSpacing.x + largeur_suivante > limite) return false;
  ImGui::SameLine();
  return true;
}

float largeur_bouton(std::string_view libelle) {
  return ImGui::CalcTextSize(libelle.data(), libelle.data() + libelle.size()).x +
         ImGui::GetStyle().FramePadding.x * 2.0f;
}

void champ_multiligne(const char* id, std::string& texte, int rangees, std::string_view indice) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float hauteur = ImGui::GetTextLineHeight() * static_cast<float>(rangees) + style.FramePadding.y * 2.0f;
  // The field's own area paints its fill over whatever was drawn under it, the hint too: the
  // fill is drawn here, under the hint, and the area's left clear.
  const ImVec2 coin = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(coin, ImVec2(coin.x + ImGui::GetContentRegionAvail().x, coin.y + hauteur),
                                            ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  champ_fidele(id, texte, {}, true, ImVec2(-FLT_MIN, hauteur));
  ImGui::PopStyleColor();
  noter_widget(id);
  // The toolkit's multi-line field has no hint of its own: drawn while the field is empty,
  // focused or not, at the field's top-left corner whatever it scrolled before.
  if (texte.empty()) {
    ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 marge = ImGui::GetStyle().FramePadding;
    const std::string dessine = insecables(indice);
    ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + marge.x, a.y + marge.y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                        dessine.c_str());
  }
}

// True when the field lost the keyboard in a frame in which Enter was pressed.
bool quitte_par_entree() {
  return ImGui::IsItemDeactivated() &&
         (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
}

}  // namespace vartel::ecrans
