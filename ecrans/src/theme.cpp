// Sections: the palettes and the toolkit's look · French no-break spaces · buttons, links,
// check boxes and choices · the spinner · labels laid out once per text and width · dates.
#include "vartel/ecrans/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "cache_dispositions.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/polices.h"

namespace vartel::ecrans {

namespace {

constexpr Couleur kClair{125, 175, 222};
constexpr Couleur kSombreTexte{14, 22, 34};

Couleur melange(Couleur a, Couleur b, float t) {
  auto canal = [t](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(static_cast<float>(x) * (1.0f - t) + static_cast<float>(y) * t));
  };
  return {canal(a.r, b.r), canal(a.g, b.g), canal(a.b, b.b), 255};
}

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
  // Hints: the text colour a third of the way to the fields' fill, above 4.5:1 on it in both
  // looks (the toolkit's grey reads 2.3:1 on the light fill).
  c[ImGuiCol_TextDisabled] = melange(p.texte, p.surface, 0.35f).vec4();
  // Tooltips and popups wear the look's own colours, not the toolkit's grey.
  c[ImGuiCol_PopupBg] = p.surface.vec4();
  c[ImGuiCol_Border] = p.accent.vec4();
  c[ImGuiCol_Border].w = 0.5f;
  return style;
}

namespace {

bool chiffre(char c) { return c >= '0' && c <= '9'; }

// What a number is measured in, as French text writes it after the number.
constexpr std::array<std::string_view, 64> kUnites = {
    "km",  "m",   "cm",  "mm",  "µm",  "nm",  "km²", "m²",  "cm²", "m³",  "ha",  "kg",  "g",   "mg",  "t",   "l",
    "L",   "ml",  "mL",  "cl",  "cL",  "dl",  "h",   "min", "s",   "ms",  "µs",  "°",   "°C",  "°F",  "K",   "ko",
    "Ko",  "Mo",  "Go",  "To",  "Kio", "Mio", "Gio", "o",   "kWh", "Wh",  "W",   "kW",  "MW",  "V",   "mV",  "kV",
    "A",   "mA",  "Hz",  "kHz", "MHz", "GHz", "km/h", "m/s", "px", "pt",  "dB",  "Pa",  "hPa", "bar", "kcal", "cal"};

// The signs a space before them must not leave alone at a line's start.
constexpr std::array<std::string_view, 10> kSignes = {";", ":", "!", "?", "%", "»", "€", "$", "£", "‰"};

// Nothing, or something that is neither a letter nor a digit, follows.
bool fin_de_mot(std::string_view apres) {
  if (apres.empty()) return true;
  std::size_t lu = 0;
  const char32_t p = core::decoder_point(apres, lu);
  return !core::est_alphabetique(p) && !core::est_numerique(p);
}

// Whether the space at `i` of `t` must not break a line: inside « », before a sign, in
// "2 000", between a number and its unit.
bool espace_insecable(std::string_view t, std::size_t i) {
  const std::string_view avant = t.substr(0, i), apres = t.substr(i + 1);
  if (avant.ends_with("«")) return true;
  for (std::string_view signe : kSignes)
    if (apres.starts_with(signe)) return true;
  if (avant.empty() || !chiffre(avant.back())) return false;
  if (apres.size() >= 3 && chiffre(apres[0]) && chiffre(apres[1]) && chiffre(apres[2]) &&
      (apres.size() == 3 || !chiffre(apres[3])))
    return true;
  return std::any_of(kUnites.begin(), kUnites.end(),
                     [&](std::string_view u) { return apres.starts_with(u) && fin_de_mot(apres.substr(u.size())); });
}

}  // namespace

std::vector<std::string> insecables(const std::vector<std::string_view>& morceaux) {
  static constexpr std::string_view kInsecable = "\u00A0";
  std::string tout;
  for (std::string_view m : morceaux) tout += m;
  std::vector<std::string> sorties;
  sorties.reserve(morceaux.size());
  // Most labels hold no sign, digit, guillemet or currency (whose UTF-8 starts with 0xC2 or 0xE2).
  const bool rien = tout.find(' ') == std::string::npos ||
                    tout.find_first_of(";:!?%$0123456789\xC2\xE2") == std::string::npos;
  std::size_t position = 0;
  for (std::string_view m : morceaux) {
    std::string sortie;
    if (rien) {
      sortie.assign(m);
    } else {
      sortie.reserve(m.size() + 8);
      for (std::size_t i = 0; i < m.size(); ++i) {
        if (m[i] == ' ' && espace_insecable(tout, position + i)) {
          sortie += kInsecable;
        } else {
          sortie += m[i];
        }
      }
    }
    position += m.size();
    sorties.push_back(std::move(sortie));
  }
  return sorties;
}

std::string insecables(std::string_view texte) { return std::move(insecables(std::vector<std::string_view>{texte})[0]); }

bool insecable(char32_t point) { return point == 0x00A0 || point == 0x202F || point == 0x2007 || point == 0x2060; }

bool bouton_accent(std::string_view texte, const Palette& palette) { return bouton_choix(texte, true, palette); }

Couleur encre_survol(Couleur encre, bool survole) { return survole ? kSombreTexte : encre; }

Couleur encre_bouton(bool choisi, bool survole, const Palette& palette) {
  return encre_survol(choisi ? couleur_contraste(palette.accent) : palette.texte, survole);
}

namespace {

// The toolkit has no hovered text colour: the widget is drawn with an invisible label, and
// the label is drawn over it once its hovered and pressed state is known.
void etiquette_par_dessus(const std::string& etiquette, Couleur encre, bool centree) {
  const bool survole = ImGui::IsItemHovered() || ImGui::IsItemActive();
  const char* fin = ImGui::FindRenderedTextEnd(etiquette.c_str());
  const std::string dessine = insecables(std::string_view(etiquette.c_str(), static_cast<size_t>(fin - etiquette.c_str())));
  const ImVec2 taille = ImGui::CalcTextSize(dessine.c_str());
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 ou(centree ? a.x + (b.x - a.x - taille.x) * 0.5f : a.x, a.y + (b.y - a.y - taille.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(ou, ImGui::GetColorU32(encre_survol(encre, survole).vec4()), dessine.c_str());
}

}  // namespace

bool bouton_encre(std::string_view texte, Couleur encre) {
  const std::string etiquette(texte);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  const bool clic = ImGui::Button(etiquette.c_str());
  ImGui::PopStyleColor();
  const bool clavier = focalisable();
  etiquette_par_dessus(etiquette, encre, true);
  return clic || clavier;
}

bool lien_encre(std::string_view texte, Couleur encre, float largeur) {
  const std::string etiquette(texte);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  const bool clic = ImGui::Selectable(etiquette.c_str(), false, 0, ImVec2(largeur, 0));
  ImGui::PopStyleColor();
  const bool clavier = focalisable();
  etiquette_par_dessus(etiquette, encre, false);
  return clic || clavier;
}

bool case_a_cocher(const char* libelle, bool& valeur) {
  bool change = ImGui::Checkbox(libelle, &valeur);
  if (focalisable()) {
    valeur = !valeur;
    change = true;
  }
  return change;
}

bool bouton_choix(std::string_view texte, bool choisi, const Palette& palette) {
  ImGui::PushStyleColor(ImGuiCol_Button, (choisi ? palette.accent : palette.surface).vec4());
  const bool clic = bouton_encre(texte, encre_bouton(choisi, false, palette));
  ImGui::PopStyleColor();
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

namespace {

using Rangees = std::vector<std::pair<std::size_t, std::size_t>>;

// The rows of `texte` from `debut` (a paragraph start) on, as the toolkit wraps them.
void couper_rangees(std::string_view texte, std::size_t debut, ImFont* police, float echelle, float largeur,
                    Rangees& rangees) {
  const char* const base = texte.data();
  const char* s = base + debut;
  const char* const fin = base + texte.size();
  for (;;) {
    const char* eol = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(fin - s)));
    if (eol == nullptr) eol = fin;
    const char* p = s;
    do {
      const char* coupe = police->CalcWordWrapPositionA(echelle, p, eol, largeur);
      if (coupe <= p && p < eol) {  // not even one character fits: one anyway
        coupe = p + 1;
        while (coupe < eol && (static_cast<unsigned char>(*coupe) & 0xC0) == 0x80) ++coupe;
      }
      rangees.emplace_back(static_cast<std::size_t>(p - base), static_cast<std::size_t>(coupe - base));
      p = coupe;
      while (p < eol && (*p == ' ' || *p == '\t')) ++p;  // as the toolkit: a wrap skips blanks
    } while (p < eol);
    if (eol == fin) break;
    s = eol + 1;
  }
}

// A long label's rows at one width, in one font.
struct LibelleDispose {
  std::string source, dessine;
  const ImFont* police = nullptr;
  float taille = 0, largeur = 0;
  bool francais = false;
  Rangees rangees;
  int cadre = 0;
  // Where the last paragraph starts, in `source` and `dessine`, and the rows before it.
  std::size_t paragraphe_source = 0, paragraphe_dessine = 0, rangees_avant = 0;
};

std::string tel_que_dessine(std::string_view texte, bool francais) {
  return francais ? insecables(texte) : std::string(texte);
}

// Lays `source` out from its paragraph `depuis` on (in `source`; `d.dessine` and `d.rangees`
// already hold what comes before), and notes where its last paragraph starts.
void disposer_depuis(LibelleDispose& d, std::string_view source, std::size_t depuis, ImFont* police, float echelle) {
  const std::size_t debut_dessine = d.dessine.size();
  d.dessine += tel_que_dessine(source.substr(depuis), d.francais);
  couper_rangees(d.dessine, debut_dessine, police, echelle, d.largeur, d.rangees);
  d.source.assign(source);
  const std::size_t ls = d.source.rfind('\n'), ld = d.dessine.rfind('\n');
  d.paragraphe_source = ls == std::string::npos ? 0 : ls + 1;
  d.paragraphe_dessine = ld == std::string::npos ? 0 : ld + 1;
  d.rangees_avant = 0;
  while (d.rangees_avant < d.rangees.size() && d.rangees[d.rangees_avant].first < d.paragraphe_dessine) ++d.rangees_avant;
}

const LibelleDispose& libelle_dispose(std::string_view source, bool francais, float largeur) {
  static CacheDispositions<LibelleDispose> cache;
  ImFont* police = ImGui::GetFont();
  const float taille = ImGui::GetFontSize();
  const float echelle = taille / police->FontSize;
  return cache.obtenir(
      source,
      [&](const LibelleDispose& e) {
        return e.police == police && e.taille == taille && e.largeur == largeur && e.francais == francais;
      },
      [&](LibelleDispose& d) {  // its last paragraph and what follows laid out again
        const std::size_t depuis = d.paragraphe_source;
        d.dessine.resize(d.paragraphe_dessine);
        d.rangees.resize(d.rangees_avant);
        disposer_depuis(d, source, depuis, police, echelle);
      },
      [&] {
        LibelleDispose d;
        d.police = police;
        d.taille = taille;
        d.largeur = largeur;
        d.francais = francais;
        disposer_depuis(d, source, 0, police, echelle);
        return d;
      });
}

}  // namespace

void texte_enveloppe(std::string_view texte, float largeur_rangee, bool francais) {
  // The toolkit lays a wrapped label out in one piece at every frame and, below the visible
  // area, still emits every glyph of it: past some length, the rows are cut here once per
  // text and width, and only the visible ones drawn.
  constexpr std::size_t kLongueurDirecte = 2000;
  if (texte.size() <= kLongueurDirecte) {
    const std::string dessine = tel_que_dessine(texte, francais);
    ImGui::PushTextWrapPos(largeur_rangee > 0.0f ? ImGui::GetCursorPosX() + largeur_rangee : 0.0f);
    ImGui::TextUnformatted(dessine.data(), dessine.data() + dessine.size());
    ImGui::PopTextWrapPos();
    return;
  }
  const float largeur = std::max(1.0f, largeur_rangee > 0.0f ? largeur_rangee : ImGui::GetContentRegionAvail().x);
  const LibelleDispose& d = libelle_dispose(texte, francais, largeur);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  ImGuiListClipper decoupe;
  decoupe.Begin(static_cast<int>(d.rangees.size()), ImGui::GetTextLineHeight());
  while (decoupe.Step())
    for (int i = decoupe.DisplayStart; i < decoupe.DisplayEnd; ++i) {
      const auto [a, b] = d.rangees[static_cast<std::size_t>(i)];
      ImGui::TextUnformatted(d.dessine.data() + a, d.dessine.data() + b);
    }
  ImGui::PopStyleVar();
}

void libelle(std::string_view texte, Couleur couleur) {
  ImGui::PushStyleColor(ImGuiCol_Text, couleur.vec4());
  texte_enveloppe(texte, 0.0f, true);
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
