/*
 * Follows rich text from its source to the drawn rows. A text is parsed into lines with a kind, a
 * scale, an indent and styled passages; each line becomes sized and coloured sections, and these
 * are wrapped into rows by a measuring function the caller supplies. The plain tests stay on that
 * data and use a made-up measure of one size unit per cluster, so they need no ImGui context. The
 * TexteRicheDessin tests create a context and use the real fonts, which the drawing helpers depend
 * on.
 */
#include "vartel/ecrans/texte_riche.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "vartel/core/unicode.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/theme.h"
#include "vartel/essais/cadres.h"

#include <cfloat>
#include <string>
#include <vector>

namespace {

using namespace vartel::ecrans;

// The expected body channels fit a factor of 0.92 with rounding: 234 gives 215.28, so 215, and 17
// gives 15.64, so 16. The alpha is fixed at 235 for body text and 128 for underlines.
TEST(TexteRiche, CouleursDeriveesDuTexte) {
  EXPECT_EQ(couleur_normale({17, 17, 17, 255}), (Couleur{16, 16, 16, 235}));
  EXPECT_EQ(couleur_normale({234, 242, 251, 255}), (Couleur{215, 223, 231, 235}));
  EXPECT_EQ(couleur_soulignement({17, 17, 17, 255}), (Couleur{9, 9, 9, 128}));
}

// The variation selector U+FE0F that follows some symbols disappears with them, so no stray mark
// is left after the replacement.
TEST(TexteRiche, SubstitutionsDeSymboles) {
  struct Cas {
    std::string entree, attendu;
  };
  const std::vector<Cas> cas = {
      {"\u2705\uFE0F fait", "(oui) fait"},
      {"\u26A0\uFE0F", "(!)"},
      {"3 \u00D7 4", "3 (non) 4"},
      {"a \u2192 b \u21D2 c \u27A1 d", "a -> b -> c -> d"},
      {"\u2714\u2713\u274C\u2717\u2718", "(oui)(oui)(non)(non)(non)"},
  };
  for (const auto& c : cas) EXPECT_EQ(substituer_symboles(c.entree), c.attendu) << c.entree;
}

TEST(TexteRiche, GenresDeLignes) {
  struct Cas {
    std::string ligne;
    GenreLigne genre;
    float echelle;
    float retrait;
    std::string texte;  // runs joined
  };
  // A heading needs a space after its hashes and a rule needs at least three marks, which may be
  // mixed; otherwise the characters stay ordinary text. The indents fit 4 units per UTF-8 byte of
  // leading blank: 4 for a tab, 12 for the three-byte U+3000. A line of blanks alone is empty and
  // keeps no indent.
  const std::vector<Cas> cas = {
      {"## Accord du participe", GenreLigne::Titre, 1.10f, 0.0f, "Accord du participe"},
      {"# Accord du participe  ", GenreLigne::Titre, 1.25f, 0.0f, "Accord du participe"},
      {"### Trois", GenreLigne::Titre, 1.10f, 0.0f, "Trois"},
      {"#mot", GenreLigne::Ordinaire, 1.0f, 0.0f, "#mot"},
      {"###", GenreLigne::Ordinaire, 1.0f, 0.0f, "###"},
      {"---", GenreLigne::Regle, 1.0f, 0.0f, ""},
      {"***", GenreLigne::Regle, 1.0f, 0.0f, ""},
      {"___", GenreLigne::Regle, 1.0f, 0.0f, ""},
      {"-*-", GenreLigne::Regle, 1.0f, 0.0f, ""},
      {"--", GenreLigne::Ordinaire, 1.0f, 0.0f, "--"},
      {"-", GenreLigne::Ordinaire, 1.0f, 0.0f, "-"},
      {"+ plus", GenreLigne::Puce, 1.0f, 0.0f, "plus"},
      {"* étoile", GenreLigne::Puce, 1.0f, 0.0f, "étoile"},
      {"\tx", GenreLigne::Ordinaire, 1.0f, 4.0f, "x"},
      {"\u3000x", GenreLigne::Ordinaire, 1.0f, 12.0f, "x"},
      {"   ", GenreLigne::Vide, 1.0f, 0.0f, ""},
  };
  for (const auto& c : cas) {
    auto lignes = analyser_texte_riche(c.ligne);
    ASSERT_EQ(lignes.size(), 1u) << c.ligne;
    EXPECT_EQ(lignes[0].genre, c.genre) << c.ligne;
    EXPECT_FLOAT_EQ(lignes[0].echelle, c.echelle) << c.ligne;
    EXPECT_FLOAT_EQ(lignes[0].retrait, c.retrait) << c.ligne;
    std::string texte;
    // Joining the passages shows that the markers and the outer blanks are gone from the text.
    for (const auto& p : lignes[0].passages) texte += p.texte;
    EXPECT_EQ(texte, c.texte) << c.ligne;
  }
}

TEST(TexteRiche, PuceIndenteeAvecGras) {
  auto lignes = analyser_texte_riche("  - **Attention** au pluriel");
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].genre, GenreLigne::Puce);
  // Two leading spaces at 4 units each.
  EXPECT_FLOAT_EQ(lignes[0].retrait, 8.0f);
  const std::vector<Passage> attendu = {{"Attention", true, false}, {" au pluriel", false, false}};
  EXPECT_EQ(lignes[0].passages, attendu);

  const Couleur texte{17, 17, 17, 255}, puce{40, 90, 200, 255};
  // The bullet becomes a section of its own, in its own colour and never bold here. Bold words
  // keep the full text colour and are underlined, while the rest takes the softened colour.
  auto sections = sections_de_ligne(lignes[0], 14.0f, texte, puce);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].texte, "\u2022  ");
  EXPECT_EQ(sections[0].couleur, puce);
  EXPECT_FALSE(sections[0].gras);
  EXPECT_TRUE(sections[1].gras);
  EXPECT_TRUE(sections[1].souligne);
  EXPECT_EQ(sections[1].couleur, texte);
  EXPECT_FALSE(sections[2].souligne);
  EXPECT_EQ(sections[2].couleur, couleur_normale(texte));
}

// A heading already stands out, so its bold part gets no underline and its colour isn't softened.
// The size is the body size times the scale, 10 * 1.10 = 11.
TEST(TexteRiche, TitreDansLaCouleurDuTexteSansSoulignement) {
  auto lignes = analyser_texte_riche("## **Accord**");
  auto sections = sections_de_ligne(lignes.at(0), 10.0f, {17, 17, 17, 255}, {});
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_FLOAT_EQ(sections[0].taille, 11.0f);
  EXPECT_FALSE(sections[0].souligne);
  EXPECT_EQ(sections[0].couleur, (Couleur{17, 17, 17, 255}));
}

TEST(TexteRiche, MarqueursDePassages) {
  struct Cas {
    std::string ligne;
    std::vector<Passage> attendu;
  };
  // An underscore between letters or digits is literal, and an accented letter counts as one,
  // while an asterisk works even inside a word. A marker left open styles the text to the end and
  // is still removed. Four asterisks enclose nothing and give no passage.
  const std::vector<Cas> cas = {
      {"mot_clé", {{"mot_clé", false, false}}},
      {"un _mot_ ici", {{"un ", false, false}, {"mot", false, true}, {" ici", false, false}}},
      {"_début", {{"début", false, true}}},
      {"a*b*c", {{"a", false, false}, {"b", false, true}, {"c", false, false}}},
      {"__gras__ x", {{"gras", true, false}, {" x", false, false}}},
      {"**ouvert sans fin", {{"ouvert sans fin", true, false}}},
      {"****", {}},
      {"é_2", {{"é_2", false, false}}},
  };
  for (const auto& c : cas) EXPECT_EQ(decouper_passages(c.ligne), c.attendu) << c.ligne;
}

TEST(TexteRiche, LignesEtSautsDeLigne) {
  // The carriage return is dropped along with its line feed, and the blank line in the middle is
  // kept as an empty line.
  auto lignes = analyser_texte_riche("**a\nb\r\n\nc\n");
  ASSERT_EQ(lignes.size(), 4u);  // the final line break adds no line
  EXPECT_EQ(lignes[0].passages, (std::vector<Passage>{{"a", true, false}}));
  EXPECT_EQ(lignes[1].passages, (std::vector<Passage>{{"b", false, false}}));  // markers never cross lines
  EXPECT_EQ(lignes[2].genre, GenreLigne::Vide);
  EXPECT_EQ(lignes[3].passages, (std::vector<Passage>{{"c", false, false}}));
  EXPECT_TRUE(analyser_texte_riche("").empty());
}

// Every cluster is one unit wide times its size, so rows can be read off as text.
std::vector<std::string> rangees_texte(const std::vector<Section>& sections, float largeur) {
  // The measure ignores the text it is given, so widths don't depend on fonts.
  Mesureur mesure = [](const Section& s, std::string_view) { return s.taille; };
  std::vector<std::string> sortie;
  for (const Rangee& r : envelopper(sections, largeur, mesure)) {
    std::string t;
    // A piece holds a section index and a byte range whose end is excluded. One row may take
    // pieces from several sections, so they are joined in order.
    for (const Morceau& m : r.morceaux) t += sections[m.section].texte.substr(m.debut, m.fin - m.debut);
    sortie.push_back(t);
  }
  return sortie;
}

// At the default size of 1, a row's width is simply its number of clusters.
Section section(std::string texte, float taille = 1.0f) {
  Section s;
  s.texte = std::move(texte);
  s.taille = taille;
  return s;
}

TEST(TexteRicheEnveloppe, CoupeApresLesBlancsEtDansLesMotsTropLongs) {
  struct Cas {
    std::vector<Section> sections;
    float largeur;
    std::vector<std::string> attendu;
  };
  // In the first case "le petit " takes 9 of 10 units and "chat" would overflow, so the row breaks
  // after the blank, which stays at its end. In the third, "le " and "gras" need 7 of 6 units, so
  // "gras" moves down, and the blank opening the next section still joins its row: words and
  // breaks are found across sections.
  const std::vector<Cas> cas = {
      {{section("le petit chat dort")}, 10.0f, {"le petit ", "chat dort"}},
      {{section("anticonstitutionnellement")}, 10.0f, {"anticonsti", "tutionnell", "ement"}},
      {{section("le "), section("gras"), section(" suite")}, 6.0f, {"le ", "gras ", "suite"}},
      // Combining marks stay with their base letter.
      {{section("e\u0301e\u0301e\u0301")}, 2.0f, {"e\u0301e\u0301", "e\u0301"}},
      // A width under one cluster, zero or negative still gives one cluster per row.
      {{section("abc")}, 0.5f, {"a", "b", "c"}},
      {{section("abc")}, -40.0f, {"a", "b", "c"}},
      {{section("ab", 3.0f)}, 3.0f, {"a", "b"}},
      {{}, 10.0f, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(rangees_texte(c.sections, c.largeur), c.attendu);
}

// The first piece is 3 clusters of size 1, so the second starts at x = 3. Its 2 clusters of size 2
// take 4 units, for a row of 7.
TEST(TexteRicheEnveloppe, PositionsEtLargeurs) {
  std::vector<Section> sections = {section("ab "), section("cd", 2.0f)};
  Mesureur mesure = [](const Section& s, std::string_view) { return s.taille; };
  auto rangees = envelopper(sections, 100.0f, mesure);
  ASSERT_EQ(rangees.size(), 1u);
  ASSERT_EQ(rangees[0].morceaux.size(), 2u);
  EXPECT_FLOAT_EQ(rangees[0].morceaux[1].x, 3.0f);
  EXPECT_FLOAT_EQ(rangees[0].morceaux[1].largeur, 4.0f);
  EXPECT_FLOAT_EQ(rangees[0].largeur, 7.0f);
}

// Draws the text in a headless frame at the given width; returns the height it took.
float hauteur_dessinee(std::string_view texte, float largeur, Couleur couleur = {17, 17, 17, 255}) {
  ImGui::GetIO().DisplaySize = ImVec2(largeur + 40.0f, 4000.0f);
  float hauteur = 0.0f;
  // The second frame's height is the one returned, since a window's first frame can be laid out
  // before its state has settled.
  for (int cadre = 0; cadre < 2; ++cadre) {
    ImGui::NewFrame();
    // These settings apply only to the next Begin, so they are repeated in each frame. The window
    // keeps its name between calls and would otherwise keep its earlier width.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(largeur, 4000.0f));
    ImGui::Begin("texte");
    // The height is how far the cursor moved down, so it includes the spacing between lines.
    float avant = ImGui::GetCursorPosY();
    afficher_texte_riche(texte, couleur, {40, 90, 200, 255});
    hauteur = ImGui::GetCursorPosY() - avant;
    ImGui::End();
    ImGui::Render();
  }
  return hauteur;
}

class TexteRicheDessin : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper only leaves that helper. This macro passes it on, so the
    // test body doesn't run without a context.
    ASSERT_NO_FATAL_FAILURE(vartel::essais::creer_contexte_imgui(ImVec2(900, 600)));
  }
  void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(TexteRicheDessin, EnveloppeAvecLesVraiesPolicesEtTermineMemeTresIndente) {
  const std::string texte = "## Accord du participe\n- **Attention** au pluriel des noms composés\n---\n\nFin.";
  float large = hauteur_dessinee(texte, 900.0f);
  float etroit = hauteur_dessinee(texte, 120.0f);
  EXPECT_GT(large, 0.0f);
  EXPECT_GT(etroit, large);  // narrow columns wrap into more rows
  // An indent wider than the window is capped at a third of it: the line stays one row of
  // words instead of one cluster per row, and a window too narrow for anything still ends.
  std::string profond(120, ' ');
  profond += "Le participe passé s'accorde.";
  // 120 spaces ask for 480 units, the whole window. With the cap, the sentence still fits on one
  // row, as it does without an indent.
  EXPECT_FLOAT_EQ(hauteur_dessinee(profond, 480.0f), hauteur_dessinee("Le participe passé s'accorde.", 480.0f));
  // Here no width is left for a word, so the three letters of "mot" each take a row, hence more
  // than two and a half font heights.
  EXPECT_GT(hauteur_dessinee(std::string(400, ' ') + "mot", 6.0f), 2.5f * ImGui::GetFontSize());
}

// The rows a line of rich text is drawn in, with the real fonts: each row's text.
std::vector<std::string> rangees_dessinees(std::string_view ligne, float largeur) {
  const auto lignes = analyser_texte_riche(ligne);
  // Only the first line is used, and at() throws if the text gives none.
  const auto sections = sections_de_ligne(lignes.at(0), kTailleCorps, {17, 17, 17, 255}, {40, 90, 200, 255});
  // Bold and regular faces have different widths, so each section is measured in its own face and
  // size. FLT_MAX and 0 turn off ImGui's own wrapping. The end pointer is needed because a
  // string_view need not end in a null character.
  Mesureur mesure = [](const Section& s, std::string_view t) {
    return police(s.gras ? Face::Grasse : Face::Reguliere, s.taille)
        ->CalcTextSizeA(s.taille, FLT_MAX, 0.0f, t.data(), t.data() + t.size())
        .x;
  };
  std::vector<std::string> textes;
  for (const Rangee& r : envelopper(sections, largeur, mesure)) {
    std::string t;
    for (const Morceau& m : r.morceaux) t += sections[m.section].texte.substr(m.debut, m.fin - m.debut);
    textes.push_back(t);
  }
  return textes;
}

TEST_F(TexteRicheDessin, LaTypographieFrancaiseNeCoupeNiLesGuillemetsNiLesPrix) {
  const std::string nb = "\u00A0";
  // Wherever the width falls (past the widest unbreakable group), no row starts with «'s
  // word, a sign or a unit alone.
  for (float largeur = 90.0f; largeur < 400.0f; largeur += 3.0f) {
    for (const auto& r : rangees_dessinees("Dis « bien » : ça coûte **15 €**, soit 2 000 km en 3 h !", largeur)) {
      for (const char* seul : {"€", "»", ":", "!", "km", "h !", "000", "bien"})
        EXPECT_FALSE(r.starts_with(seul)) << "« " << r << " » à " << largeur;
      EXPECT_FALSE(r.ends_with("« ")) << r;
    }
  }
  // The copied text is the answer's own: only the drawn sections carry the no-break spaces.
  const auto sections = sections_de_ligne(analyser_texte_riche("15 €").at(0), kTailleCorps, {}, {});
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].texte, "15" + nb + "€");
}

TEST_F(TexteRicheDessin, UneReponseQuiGranditSeDessineCommeSiElleEtaitNeuve) {
  // A streamed answer is laid out again from its last line on: each step must take the
  // height a fresh layout of the same text takes.
  std::string reponse;
  // The chunks end inside a bullet and in the middle of a sentence, so the last line already laid
  // out often grows and may need more rows at the next step.
  const std::vector<std::string> morceaux = {"## Titre\n", "- **Attention** au ", "pluriel des noms ",
                                             "composés\n\nUne autre ligne", " qui continue longuement", "\n---\nFin."};
  for (const auto& m : morceaux) {
    reponse += m;
    const float cumulee = hauteur_dessinee(reponse, 160.0f);
    // Another colour: laid out from scratch.
    const float fraiche = hauteur_dessinee(reponse, 160.0f, {18, 17, 17, 255});
    EXPECT_FLOAT_EQ(cumulee, fraiche) << reponse;
  }
  // Makes sure the heights really grow, since the equality above would also hold if nothing were
  // drawn.
  EXPECT_GT(hauteur_dessinee(reponse, 160.0f), hauteur_dessinee("## Titre", 160.0f));
}

TEST_F(TexteRicheDessin, LesMarquesSansChasseNeSeDessinentPas) {
  ImGui::GetIO().DisplaySize = ImVec2(400, 300);
  // Measuring text needs a current font, which the frame provides. Render at the end closes it.
  ImGui::NewFrame();
  for (const char* marque : {"\uFE0F", "\u200D", "\u200B", "\uFEFF", "\u2060"}) {
    const std::string avec = std::string("a") + marque + "b";
    // The mark must add no width between the two letters.
    EXPECT_FLOAT_EQ(ImGui::CalcTextSize(avec.c_str()).x, ImGui::CalcTextSize("ab").x) << avec;
    std::size_t lu = 0;
    const ImFontGlyph* g = ImGui::GetFont()->FindGlyph(static_cast<ImWchar>(vartel::decoder_point(marque, lu)));
    ASSERT_NE(g, nullptr);
    // ImGui draws nothing for a glyph that isn't visible, whereas the substitute glyph would show
    // on screen.
    EXPECT_FALSE(g->Visible) << avec;
  }
  EXPECT_TRUE(sans_chasse(0xFE0F));
  EXPECT_FALSE(sans_chasse(U'a'));
  // A code point without a glyph is still drawn as the substitute.
  EXPECT_EQ(ImGui::GetFont()->FindGlyph(0xE123)->Codepoint, kSubstitut);
  ImGui::Render();
}

TEST(TexteRiche, UnLongTexteNEstDessineQueDansSesPremiersKilooctets) {
  EXPECT_EQ(partie_affichee("court", 64), "court");
  // The limit is in bytes. The second line ends at byte 20, so the cut falls there rather than at
  // 25, and the line break itself is dropped.
  EXPECT_EQ(partie_affichee("ligne une\nligne deux\nligne trois", 25), "ligne une\nligne deux");
  // No line break in the second half: cut before a character, never inside one.
  EXPECT_EQ(partie_affichee("ééééé", 5), "éé");
}

// An indent below a third of the width is left alone, and a larger one is cut to it, 480 / 3 =
// 160. A negative width gives 0, so text never starts left of its column.
TEST(TexteRiche, RetraitBorneAuTiersDeLaLargeur) {
  EXPECT_FLOAT_EQ(retrait_borne(8.0f, 480.0f), 8.0f);
  EXPECT_FLOAT_EQ(retrait_borne(480.0f, 480.0f), 160.0f);  // 120 spaces
  EXPECT_FLOAT_EQ(retrait_borne(12.0f, -5.0f), 0.0f);
}

}  // namespace
