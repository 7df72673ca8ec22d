#include "vartel/ecrans/theme.h"

#include <array>
#include <charconv>
#include <cmath>

#include "vartel/ecrans/polices.h"

namespace vartel::ecrans {

namespace {

constexpr Couleur kClair{125, 175, 222};
constexpr Couleur kSombreTexte{14, 22, 34};

}  // namespace

Palette palette(bool sombre) {
  if (sombre) return Palette{{14, 22, 34}, {24, 36, 52}, {234, 242, 251}, kClair, kClair};
  return Palette{{237, 244, 252}, {221, 233, 246}, {17, 17, 17}, {43, 86, 125}, kClair};
}

Couleur couleur_contraste(Couleur fond) {
  float l = 0.299f * static_cast<float>(fond.r) + 0.587f * static_cast<float>(fond.g) +
            0.114f * static_cast<float>(fond.b);
  return l > 140.0f ? kSombreTexte : Couleur{255, 255, 255};
}

ImGuiStyle visuels_theme(const ImGuiStyle& actuel, bool sombre) {
  ImGuiStyle style = actuel;
  if (sombre) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  const Palette p = palette(sombre);
  auto& c = style.Colors;
  c[ImGuiCol_WindowBg] = c[ImGuiCol_ChildBg] = p.fond.vec4();
  c[ImGuiCol_Text] = p.texte.vec4();
  c[ImGuiCol_FrameBg] = p.surface.vec4();
  c[ImGuiCol_Button] = p.surface.vec4();
  c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_Header] = p.accent.vec4();
  c[ImGuiCol_ButtonHovered] = c[ImGuiCol_HeaderHovered] = c[ImGuiCol_FrameBgHovered] = kClair.vec4();
  c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_SliderGrabActive] =
      kClair.vec4();
  c[ImGuiCol_TextSelectedBg] = Couleur{125, 175, 222, 115}.vec4();
  return style;
}

bool bouton_accent(std::string_view texte, const Palette& palette) { return bouton_choix(texte, true, palette); }

bool bouton_choix(std::string_view texte, bool choisi, const Palette& palette) {
  Couleur fond = choisi ? palette.accent : palette.surface;
  Couleur encre = choisi ? couleur_contraste(palette.accent) : palette.texte;
  ImGui::PushStyleColor(ImGuiCol_Button, fond.vec4());
  ImGui::PushStyleColor(ImGuiCol_Text, encre.vec4());
  std::string etiquette(texte);
  bool clic = ImGui::Button(etiquette.c_str());
  ImGui::PopStyleColor(2);
  return clic;
}

void titre_section(std::string_view texte, const Palette& palette) {
  ImGui::PushFont(police(Face::Grasse, kTaillePetite));
  libelle(texte, palette.accent);
  ImGui::PopFont();
}

void tourniquet(Couleur couleur) {
  const float t = static_cast<float>(ImGui::GetTime());
  const ImVec2 coin = ImGui::GetCursorScreenPos();
  const ImVec2 centre(coin.x + 10, coin.y + 10);
  auto* liste = ImGui::GetWindowDrawList();
  for (int i = 0; i < 8; ++i) {
    const float a = t * 6.0f + static_cast<float>(i) * 0.785f;
    ImVec4 c = couleur.vec4();
    c.w = static_cast<float>(i + 1) / 8.0f;
    liste->AddCircleFilled(ImVec2(centre.x + 7 * std::cos(a), centre.y + 7 * std::sin(a)), 2.0f, ImGui::GetColorU32(c));
  }
  ImGui::Dummy(ImVec2(20, 20));
}

void libelle(std::string_view texte, Couleur couleur) {
  ImGui::PushStyleColor(ImGuiCol_Text, couleur.vec4());
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(texte.data(), texte.data() + texte.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

std::optional<std::string> date_en_clair(std::string_view texte) {
  static constexpr std::array<const char*, 12> kMois = {"janv.", "févr.", "mars", "avr.", "mai",  "juin",
                                                        "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
  if (texte.size() < 10) return std::nullopt;
  // Byte 10 inside a multi-byte character: a continuation byte there.
  if (texte.size() > 10 && (static_cast<unsigned char>(texte[10]) & 0xC0) == 0x80) return std::nullopt;
  std::string_view tete = texte.substr(0, 10);
  std::array<unsigned, 3> parties{};
  size_t debut = 0;
  for (size_t i = 0; i < 3; ++i) {
    size_t fin = tete.find('-', debut);
    if (fin == std::string_view::npos) fin = tete.size();
    auto morceau = tete.substr(debut, fin - debut);
    if (morceau.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(morceau.data(), morceau.data() + morceau.size(), parties[i]);
    if (ec != std::errc() || p != morceau.data() + morceau.size()) return std::nullopt;
    if (fin == tete.size() && i < 2) return std::nullopt;
    debut = fin + 1;
  }
  auto [annee, mois, jour] = parties;
  if (annee < 1000 || mois < 1 || mois > 12 || jour < 1 || jour > 31) return std::nullopt;
  return std::to_string(jour) + " " + kMois[mois - 1] + " " + std::to_string(annee);
}

}  // namespace vartel::ecrans
