// The toolkit layer in a headless context: fonts and glyphs, the two looks, the shared
// widgets' colours, dates in clear and the frame's key queue.
#include "vartel/ecrans/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/touches.h"

namespace {

using namespace vartel::ecrans;

class Contexte : public testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(400, 300);
    ASSERT_TRUE(charger_polices(*ImGui::GetIO().Fonts).ok());
  }
  void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(Contexte, PolicesCouvrentLeFrancais) {
  for (Face f : {Face::Reguliere, Face::Grasse, Face::Oblique, Face::GrasseOblique}) {
    ImFont* p = police(f);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->FontSize, kTailleCorps);
    for (ImWchar c : {ImWchar(0xE9), ImWchar(0x153), ImWchar(0xAB), ImWchar(0x2019), ImWchar(0x2026), ImWchar(0x2022),
                      ImWchar(0xD7), ImWchar(0xFFFD)})
      EXPECT_NE(p->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
  EXPECT_FLOAT_EQ(police(Face::Grasse, 18)->FontSize, 18.0f);
  EXPECT_FLOAT_EQ(police(Face::Oblique, 18)->FontSize, kTailleCorps);  // nearest loaded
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

TEST(Touches, EchapGardeLoinDesChampsDeTexte) {
  ImGui::CreateContext();
  auto& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 256;
  io.KeysDown[256] = true;
  garde_echap(io);
  EXPECT_FALSE(io.KeysDown[256]);
  ImGui::DestroyContext();
}

}  // namespace
