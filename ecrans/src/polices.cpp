#include "vartel/ecrans/polices.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vartel::ecrans {

namespace {

constexpr const char* kDossier = "/usr/share/fonts/truetype/dejavu/";
constexpr std::array<const char*, 6> kFichiers = {"DejaVuSans.ttf",         "DejaVuSans-Bold.ttf",
                                                  "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf",
                                                  "DejaVuSansMono.ttf",     "DejaVuSansMono-Bold.ttf"};
// Every proportional face at the body and small sizes; the upright ones also at the title
// sizes; the monospace faces at the sizes of the short code and the step marks.
constexpr std::array<float, 2> kTaillesToutes = {kTailleCorps, kTaillePetite};
constexpr std::array<float, 5> kTaillesTitres = {17.0f, 18.0f, 20.0f, 28.0f, 32.0f};
constexpr std::array<float, 2> kTaillesChasse = {18.0f, 28.0f};

// Drawn with oversampling: what French text is made of.
const ImWchar kPlagesLatines[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x017F,  // Latin Extended-A: œ Œ ÿ Ÿ
    0x2000, 0x206F,  // general punctuation: ’ … • the dashes and the narrow no-break space
    0x20AC, 0x20AC,  // €
    0,
};

// Merged into every font at plain resolution: what answers and pasted texts bring along.
// U+FFFD is left out on purpose: text the toolkit cannot decode, and every code point past
// U+FFFF (emoji), then falls back to the visible substitute below.
const ImWchar kPlagesEtendues[] = {
    0x0180, 0x024F,  // Latin Extended-B
    0x0250, 0x02FF,  // IPA, spacing modifiers
    0x0300, 0x036F,  // combining diacritical marks
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x20A0, 0x20CF,  // currency symbols
    0x2100, 0x214F,  // letterlike symbols: № ™ ℃
    0x2150, 0x218F,  // number forms: ½ Ⅻ
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators
    0x2300, 0x23FF,  // miscellaneous technical
    0x2460, 0x24FF,  // enclosed alphanumerics
    0x2500, 0x25FF,  // box drawing, block elements, geometric shapes (□)
    0x2600, 0x27BF,  // miscellaneous symbols, dingbats: ✔ ✖ ★ ☺
    0x27F0, 0x27FF,  // supplemental arrows
    0x2C60, 0x2C7F,  // Latin Extended-C
    0xA720, 0xA7FF,  // Latin Extended-D
    0xFB00, 0xFB06,  // ligatures: ﬁ ﬂ
    0,
};

struct Chargee {
  Face face;
  float taille;
  ImFont* font;
};

std::vector<Chargee>& chargees() {
  static std::vector<Chargee> v;
  return v;
}

// Each face's file, read once and lent to the atlas for every size and range of it: the
// atlas would keep a copy of the file per font and per merged range (42 copies, 28 MB), read
// only when it is built. Null when the file cannot be read.
const std::vector<char>* fichier_de(Face face) {
  static std::array<std::optional<std::vector<char>>, kFichiers.size()> lus;
  auto& lu = lus[static_cast<size_t>(face)];
  if (!lu) {
    std::ifstream f(std::string(kDossier) + kFichiers[static_cast<size_t>(face)], std::ios::binary);
    if (!f) return nullptr;
    std::vector<char> octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (octets.empty()) return nullptr;
    lu = std::move(octets);
  }
  return &*lu;
}

// Zero-width marks, as [first, last] ranges.
constexpr std::array<std::pair<char32_t, char32_t>, 7> kSansChasse = {{{0x200B, 0x200F},
                                                                      {0x202A, 0x202E},
                                                                      {0x2060, 0x2064},
                                                                      {0x2066, 0x206F},
                                                                      {0xFE00, 0xFE0F},
                                                                      {0xFEFF, 0xFEFF},
                                                                      {0x180E, 0x180E}}};

// The substitute of every code point without a glyph, instead of the toolkit's "?", and
// nothing for the zero-width marks (the last glyph added for a code point is the one drawn).
void remplacer_manquants(ImFont& font) {
  for (const auto& [premier, dernier] : kSansChasse)
    for (char32_t p = premier; p <= dernier; ++p) font.AddGlyph(nullptr, static_cast<ImWchar>(p), 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (font.FindGlyphNoFallback(static_cast<ImWchar>(kSubstitut)) != nullptr)
    font.FallbackChar = static_cast<ImWchar>(kSubstitut);
  font.BuildLookupTable();
}

}  // namespace

bool sans_chasse(char32_t point) {
  return std::any_of(kSansChasse.begin(), kSansChasse.end(),
                     [point](const auto& p) { return point >= p.first && point <= p.second; });
}

float echelle_polices(float pixels_par_point) { return std::clamp(pixels_par_point, 1.0f, 2.0f); }

Resultat<void> charger_polices_fenetre(float pixels_par_point) {
  const float echelle = echelle_polices(pixels_par_point);
  ImGui::GetIO().FontGlobalScale = 1.0f / echelle;
  return charger_polices(*ImGui::GetIO().Fonts, echelle);
}

Resultat<void> charger_polices(ImFontAtlas& atlas, float echelle) {
  chargees().clear();
  atlas.Clear();
  // The atlas' height as its glyphs need, not the next power of two (a third more at 1x).
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  // Glyphs placed at half pixels matter where pixels are coarse; at 2x they are fine enough.
  const int survol = echelle >= 2.0f ? 1 : 2;
  auto ajouter = [&](Face face, float taille) -> Resultat<void> {
    std::string chemin = std::string(kDossier) + kFichiers[static_cast<size_t>(face)];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(chemin, ec)) return echec("police introuvable : " + chemin);
    const std::vector<char>* fichier = fichier_de(face);
    if (fichier == nullptr) return echec("police illisible : " + chemin);
    // Only read by the atlas, which frees none of it.
    void* octets = const_cast<char*>(fichier->data());
    const int n = static_cast<int>(fichier->size());
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = survol;
    config.OversampleV = 1;
    ImFont* f = atlas.AddFontFromMemoryTTF(octets, n, taille * echelle, &config, kPlagesLatines);
    if (f == nullptr) return echec("police illisible : " + chemin);
    ImFontConfig fusion;
    fusion.FontDataOwnedByAtlas = false;
    fusion.MergeMode = true;
    fusion.OversampleH = 1;
    fusion.OversampleV = 1;
    if (atlas.AddFontFromMemoryTTF(octets, n, taille * echelle, &fusion, kPlagesEtendues) == nullptr)
      return echec("police illisible : " + chemin);
    chargees().push_back({face, taille, f});
    return {};
  };
  for (float t : kTaillesToutes)
    for (Face face : {Face::Reguliere, Face::Grasse, Face::Oblique, Face::GrasseOblique}) VARTEL_PROPAGER(ajouter(face, t));
  for (float t : kTaillesTitres)
    for (Face face : {Face::Reguliere, Face::Grasse}) VARTEL_PROPAGER(ajouter(face, t));
  VARTEL_PROPAGER(ajouter(Face::Chasse, 28.0f));
  for (float t : kTaillesChasse) VARTEL_PROPAGER(ajouter(Face::ChasseGrasse, t));
  if (!atlas.Build()) return echec(std::string("atlas des polices non construit"));
  for (const auto& c : chargees()) remplacer_manquants(*c.font);
  return {};
}

ImFont* police(Face face, float taille) {
  ImFont* meilleure = nullptr;
  float ecart = 1e9f;
  for (const auto& c : chargees()) {
    if (c.face != face) continue;
    float e = std::fabs(c.taille - taille);
    if (e < ecart) {
      ecart = e;
      meilleure = c.font;
    }
  }
  return meilleure ? meilleure : ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

}  // namespace vartel::ecrans
