#pragma once
// The light and dark looks of the window, the five colours every screen draws with, and
// the small widgets all screens share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Hovered or pressed, either takes the light fill with the dark ink.
bool bouton_choix(std::string_view texte, bool choisi, const Palette& palette);
// The label colour of such a button.
Couleur encre_bouton(bool choisi, bool survole, const Palette& palette);
// A label in `encre`, or in the dark ink while hovered or pressed (the fill is then light).
Couleur encre_survol(Couleur encre, bool survole);
// A toolkit button, and a link (a selectable `largeur` wide), whose label follows that rule.
bool bouton_encre(std::string_view texte, Couleur encre);
bool lien_encre(std::string_view texte, Couleur encre, float largeur);
// The toolkit's check box, which Enter or Space ticks too once it holds the keyboard focus.
bool case_a_cocher(const char* libelle, bool& valeur);
// The text as French typography draws it: the space after « and before », ; : ! ? % € $ £ ‰,
// between the groups of "2 000" and between a number and its unit ("15 km", "3 h") becomes
// a no-break space, so a line never breaks there. Only the drawing uses it; stored, pasted
// and copied texts stay as they are.
std::string insecables(std::string_view texte);
// The same over pieces drawn one after the other (the runs of a line), each given back.
std::vector<std::string> insecables(const std::vector<std::string_view>& morceaux);
// A space that a line never breaks at.
bool insecable(char32_t point);

// A section name: small, strong, in `accent`.
void titre_section(std::string_view texte, const Palette& palette);

// Eight dots turning with the toolkit's clock, in a 20-point square.
void tourniquet(Couleur couleur);

// A label wrapped at the available width, in the given colour.
void libelle(std::string_view texte, Couleur couleur);
// The same in the current colour: a long text (a 2 MB answer) is cut into rows once per text
// and width, of which only the visible ones are drawn, so no text can pass the renderer's
// vertex limit. `largeur_rangee`: the width to wrap at, the available one when 0;
// `francais`: drawn with `insecables`.
void texte_enveloppe(std::string_view texte, float largeur_rangee = 0.0f, bool francais = false);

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
