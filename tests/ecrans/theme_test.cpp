// The toolkit layer in a headless context: fonts and glyphs, the two looks, the shared
// widgets' colours, dates in clear and the frame's key queue.
#include "vartel/ecrans/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/touches.h"
#include "vartel/essais/cadres.h"

namespace {

using namespace vartel::ecrans;

class Contexte : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vartel::essais::creer_contexte_imgui(ImVec2(400, 300)));
  }
  void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(Contexte, PolicesCouvrentLeFrancais) {
  // é œ « ’ … • × € Œ Ç É À ✔ ✖ → ⇒ ™ α Ж ★ ☺ □
  const std::vector<ImWchar> courants = {0xE9,   0x153,  0xAB,   0x2019, 0x2026, 0x2022, 0xD7,   0x20AC, 0x152,
                                         0xC7,   0xC9,   0xC0,   0x2714, 0x2716, 0x2192, 0x21D2, 0x2122, 0x3B1,
                                         0x416,  0x2605, 0x263A, 0x25A1};
  for (Face f : {Face::Reguliere, Face::Grasse, Face::Oblique, Face::GrasseOblique}) {
    ImFont* p = police(f);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->FontSize, kTailleCorps);
    for (ImWchar c : courants) EXPECT_NE(p->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
  EXPECT_FLOAT_EQ(police(Face::Grasse, 18)->FontSize, 18.0f);
  EXPECT_FLOAT_EQ(police(Face::Oblique, 18)->FontSize, kTailleCorps);  // nearest loaded
  EXPECT_FLOAT_EQ(police(Face::Chasse, 28)->FontSize, 28.0f);
  EXPECT_FLOAT_EQ(police(Face::ChasseGrasse, 18)->FontSize, 18.0f);
  // Monospace: a narrow and a wide digit take the same room.
  ImFont* chasse = police(Face::Chasse, 28);
  EXPECT_FLOAT_EQ(chasse->CalcTextSizeA(28, FLT_MAX, 0, "1").x, chasse->CalcTextSizeA(28, FLT_MAX, 0, "W").x);
}

// A code point no font holds is drawn as the visible substitute, one per character, never as
// "?" or the replacement mark, and the text itself is left as it is.
TEST_F(Contexte, SansGlypheLeSubstitutVisible) {
  for (Face f : {Face::Reguliere, Face::Grasse, Face::Chasse}) {
    ImFont* p = police(f, f == Face::Chasse ? 28.0f : kTailleCorps);
    EXPECT_EQ(p->FallbackChar, ImWchar(kSubstitut));
    EXPECT_EQ(p->FindGlyph(0xFFFD)->Codepoint, kSubstitut);  // not loaded: decoding failures land here
    EXPECT_EQ(p->FindGlyph(0xE000)->Codepoint, kSubstitut);  // private use
  }
  ImFont* p = police(Face::Reguliere);
  const float carre = p->CalcTextSizeA(p->FontSize, FLT_MAX, 0, "□").x;
  // An emoji (past U+FFFF) and an invalid byte take the room of one substitute each.
  EXPECT_FLOAT_EQ(p->CalcTextSizeA(p->FontSize, FLT_MAX, 0, "😀").x, carre);
  EXPECT_FLOAT_EQ(p->CalcTextSizeA(p->FontSize, FLT_MAX, 0, "a👍b").x,
                  p->CalcTextSizeA(p->FontSize, FLT_MAX, 0, "a□b").x);
}

// The height a label takes, drawn in two headless frames at `largeur`.
float hauteur_libelle(std::string_view texte, float largeur) {
  float hauteur = 0;
  for (int cadre = 0; cadre < 2; ++cadre) {
    ImGui::GetIO().DisplaySize = ImVec2(largeur + 40, 20000);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(largeur + 16, 20000));
    ImGui::Begin("libelle", nullptr, ImGuiWindowFlags_NoDecoration);
    const float avant = ImGui::GetCursorPosY();
    texte_enveloppe(texte, largeur);
    hauteur = ImGui::GetCursorPosY() - avant;
    ImGui::End();
    ImGui::Render();
  }
  return hauteur;
}

TEST_F(Contexte, UnLongLibelleQuiGranditGardeLesRangeesDuToolkit) {
  // Past 2,000 bytes a label is cut into rows once per text and width, a streamed one again
  // from its last paragraph only: at every step, as many rows as the toolkit wraps it into.
  std::string texte;
  for (int i = 0; texte.size() < 6000; ++i) {
    texte += "Un morceau de réponse qui arrive " + std::to_string(i) + " fois";
    texte += i % 7 == 6 ? "\n" : " ";
    // A final line break: the toolkit counts no row after it, the cut rows an empty one.
    if (texte.size() < 1900 || texte.ends_with('\n')) continue;
    const float attendue =
        police(Face::Reguliere)->CalcTextSizeA(kTailleCorps, FLT_MAX, 300.0f, texte.data(), texte.data() + texte.size()).y;
    EXPECT_NEAR(hauteur_libelle(texte, 300.0f), attendue, kTailleCorps * 0.5f) << texte.size() << " octets";
  }
  // Another width: its own rows.
  EXPECT_GT(hauteur_libelle(texte, 150.0f), hauteur_libelle(texte, 300.0f));
}

TEST_F(Contexte, BoutonsEtTitreSeDessinent) {
  // A new window shows from its second frame.
  for (int cadre = 0; cadre < 2; ++cadre) {
    ImGui::NewFrame();
    ImGui::Begin("essai");
    {
      PorteeId id("a");
      EXPECT_FALSE(bouton_accent("Corriger", palette(false)));
    }
    {
      PorteeId id("b");
      EXPECT_FALSE(bouton_choix("Corriger", false, palette(true)));
    }
    titre_section("Tableau de bord", palette(false));
    libelle("Un texte assez long pour passer à la ligne dans une fenêtre étroite.", palette(false).texte);
    ImGui::End();
    ImGui::Render();
  }
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST(Theme, CouleursDesDeuxLooks) {
  EXPECT_EQ(couleur_contraste(palette(false).accent), (Couleur{255, 255, 255}));
  EXPECT_EQ(couleur_contraste(palette(true).accent), (Couleur{14, 22, 34}));
  EXPECT_EQ(palette(false).accent_clair, palette(true).accent);
  ImGuiStyle base;
  auto sombre = visuels_theme(base, true);
  EXPECT_EQ(sombre.Colors[ImGuiCol_WindowBg].x, 14 / 255.0f);
  auto clair = visuels_theme(base, false);
  EXPECT_EQ(clair.Colors[ImGuiCol_FrameBg].x, 221 / 255.0f);
  EXPECT_EQ(clair.ItemSpacing.x, base.ItemSpacing.x);
}

// The light hover fill takes the dark ink in both looks; tooltips wear the look's colours.
TEST(Theme, SurvolLisibleEtInfobullesAuxCouleursDuTheme) {
  for (bool sombre : {false, true}) {
    const Palette p = palette(sombre);
    EXPECT_EQ(encre_bouton(false, true, p), (Couleur{14, 22, 34}));
    EXPECT_EQ(encre_bouton(true, true, p), (Couleur{14, 22, 34}));
    EXPECT_EQ(encre_bouton(false, false, p), p.texte);
    EXPECT_EQ(encre_bouton(true, false, p), couleur_contraste(p.accent));
    const ImGuiStyle style = visuels_theme(ImGuiStyle(), sombre);
    EXPECT_EQ(style.Colors[ImGuiCol_PopupBg].x, p.surface.r / 255.0f);
    EXPECT_EQ(style.Colors[ImGuiCol_PopupBg].w, 1.0f);
  }
}

// WCAG 2 contrast of two opaque colours.
double contraste(Couleur a, Couleur b) {
  auto luminance = [](Couleur c) {
    auto lineaire = [](uint8_t v) {
      const double x = v / 255.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lineaire(c.r) + 0.7152 * lineaire(c.g) + 0.0722 * lineaire(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Couleur couleur_de(const ImVec4& v) {
  auto canal = [](float x) { return static_cast<uint8_t>(std::lround(x * 255.0f)); };
  return {canal(v.x), canal(v.y), canal(v.z), 255};
}

// Text in the colours left to us reads at 4.5:1 at least (WCAG AA) on the background and
// on the fields' fill, hints included (the toolkit's grey hint read 2.3:1 on the light fill).
TEST(Theme, TextesAuMoinsQuatreEtDemiContreUn) {
  for (bool sombre : {false, true}) {
    const Palette p = palette(sombre);
    const Couleur indice = couleur_de(visuels_theme(ImGuiStyle(), sombre).Colors[ImGuiCol_TextDisabled]);
    for (Couleur fond : {p.fond, p.surface}) {
      EXPECT_GE(contraste(indice, fond), 4.5) << (sombre ? "sombre" : "clair");
      EXPECT_GE(contraste(p.texte, fond), 4.5);
      EXPECT_GE(contraste(p.accent, fond), 4.5);
    }
    // The hint still stands back from the text.
    EXPECT_LT(contraste(indice, p.surface), contraste(p.texte, p.surface));
  }
}

TEST(Theme, EspacesInsecablesDeLaTypographieFrancaise) {
  const std::string nb = "\u00A0";
  const struct {
    const char* texte;
    std::string attendu;
  } cas[] = {
      {"Valider : comme « Remplacer »", "Valider" + nb + ": comme «" + nb + "Remplacer" + nb + "»"},
      {"Garder ton journal ? Oui ! Non ; peut-être", "Garder ton journal" + nb + "? Oui" + nb + "! Non" + nb + "; peut-être"},
      {"https://vartel.fr:443/a?b=c", "https://vartel.fr:443/a?b=c"},  // no space: nothing changes
      {"", ""},
      {"fin »", "fin" + nb + "»"},
      {"15 € ou 10 % ou 3 $", "15" + nb + "€ ou 10" + nb + "% ou 3" + nb + "$"},
      {"2 000 km en 3 h 30 min", "2" + nb + "000" + nb + "km en 3" + nb + "h 30" + nb + "min"},
      {"à 20 °C, 5 m² et 12 Mo.", "à 20" + nb + "°C, 5" + nb + "m² et 12" + nb + "Mo."},
      // A word after a number, a number of four digits, a unit glued to a word: left to break.
      {"les 3 mots, 1 2024 et 5 km2 puis 4 hommes", "les 3 mots, 1 2024 et 5 km2 puis 4 hommes"},
  };
  for (const auto& c : cas) EXPECT_EQ(insecables(c.texte), c.attendu) << c.texte;
  // Over the runs of one line, a rule that spans two runs still holds, each run given back.
  EXPECT_EQ(insecables(std::vector<std::string_view>{"coûte **15", " €** ou « ", "bien »"}),
            (std::vector<std::string>{"coûte **15", nb + "€** ou «" + nb, "bien" + nb + "»"}));
}

TEST(Theme, DateEnClair) {
  EXPECT_EQ(date_en_clair("2026-01-09T08:30:00Z"), "9 janv. 2026");
  EXPECT_EQ(date_en_clair("2026-02-31"), "31 févr. 2026");
  for (const char* t : {"0999-05-05", "2026-00-10", "2026-13-01", "2026-01-32", "2026-1-9", ""})
    EXPECT_EQ(date_en_clair(t), std::nullopt) << t;
}

TEST(Touches, UnCadreVoitLesPressionsArriveesDepuisLePrecedent) {
  FileTouches f;
  f.pousser({"Escape"});
  f.pousser({"KeyA", true, false, false, false, true});
  f.nouveau_cadre();
  EXPECT_TRUE(f.pressee("Escape"));
  EXPECT_FALSE(f.pressee("KeyA"));  // a repeat
  f.nouveau_cadre();
  EXPECT_TRUE(f.cadre().empty());
}

// The keys that move the focus, press the focused button and scroll, as the frame reads
// them: Ctrl, Alt and Super make other keys of them, but Ctrl+Home and Ctrl+End still reach
// the view's ends.
TEST(Touches, ClavierDuCadre) {
  using vartel::plateforme::Touche;
  auto lire = [](std::vector<Touche> t) { return clavier_du_cadre(t); };
  EXPECT_EQ(lire({{"Tab"}, {"Tab"}, {"Tab", false, false, true}}).tabulations, 1);
  EXPECT_EQ(lire({{"Tab", true}}).tabulations, 0);  // Ctrl+Tab
  EXPECT_EQ(lire({{"Tab", false, false, false, false, true}}).tabulations, 1);  // held down, it goes on
  for (const char* code : {"Enter", "NumpadEnter", "Space"}) EXPECT_TRUE(lire({{code}}).activer) << code;
  EXPECT_FALSE(lire({{"Enter", true}}).activer);                           // the start key
  EXPECT_FALSE(lire({{"Enter", false, false, true}}).activer);             // the validate key
  EXPECT_FALSE(lire({{"Enter", false, false, false, false, true}}).activer);  // a repeat
  EXPECT_EQ(lire({{"PageUp"}}).defilement, Defilement::PageHaut);
  EXPECT_EQ(lire({{"PageDown"}}).defilement, Defilement::PageBas);
  EXPECT_EQ(lire({{"Home"}}).defilement, Defilement::Debut);
  EXPECT_FALSE(lire({{"Home"}}).bords_ctrl);
  const ClavierCadre fin = lire({{"End", true}, {"Enter", true}});
  EXPECT_EQ(fin.defilement, Defilement::Fin);
  EXPECT_TRUE(fin.bords_ctrl);
  EXPECT_FALSE(fin.activer);
  EXPECT_EQ(lire({{"PageUp", false, true}}).defilement, Defilement::Aucun);  // Alt+PageUp
}

}  // namespace
