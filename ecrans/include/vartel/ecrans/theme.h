#pragma once
// The light and dark looks of the window, the five colours every screen draws with, and
// the small widgets all screens share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace vartel::ecrans {

struct Couleur {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Couleur&) const = default;
  ImVec4 vec4() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
  ImU32 u32() const { return IM_COL32(r, g, b, a); }
};

struct Palette {
  Couleur fond, surface, texte, accent, accent_clair;
  bool operator==(const Palette&) const = default;
};

Palette palette(bool sombre);

// (14, 22, 34) on a light fill (luma above 140), white otherwise.
Couleur couleur_contraste(Couleur fond);

// The style of the chosen look, built from `actuel` (sizes and spacing kept) with the
// toolkit's light or dark colours and the palette's slots.
ImGuiStyle visuels_theme(const ImGuiStyle& actuel, bool sombre);

// The main action of a screen: label in the contrast colour on an `accent` fill.
bool bouton_accent(std::string_view texte, const Palette& palette);
// One choice among several: the accent button when chosen, else `texte` on `surface`.
bool bouton_choix(std::string_view texte, bool choisi, const Palette& palette);
// A section name: small, strong, in `accent`.
void titre_section(std::string_view texte, const Palette& palette);

// Eight dots turning with the toolkit's clock, in a 20-point square.
void tourniquet(Couleur couleur);

// A label wrapped at the available width, in the given colour.
void libelle(std::string_view texte, Couleur couleur);

// "9 janv. 2026" from a text starting with YYYY-MM-DD; none when it does not.
std::optional<std::string> date_en_clair(std::string_view texte);

// Widget ids that never collide: everything drawn while it lives is under its own id.
class PorteeId {
 public:
  explicit PorteeId(std::string_view id) { ImGui::PushID(id.data(), id.data() + id.size()); }
  explicit PorteeId(int id) { ImGui::PushID(id); }
  ~PorteeId() { ImGui::PopID(); }
  PorteeId(const PorteeId&) = delete;
  PorteeId& operator=(const PorteeId&) = delete;
};

}  // namespace vartel::ecrans
