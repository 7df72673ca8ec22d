// The uninstall question drawn in a headless frame: each button gives its own answer, no
// click gives none, and a picture of each look is left to look at.
#include "vartel/ecrans/question_desinstallation.h"

#include <gtest/gtest.h>

#include "vartel/essais/cadres.h"
#include "vartel/essais/rendu_logiciel.h"

namespace vartel::ecrans {
namespace {

// Draws the uninstall question with the shared frame helpers and gathers its answers. corps()
// builds the body that cliquer() and cadre() run in each frame, and `reponses` grows only when the
// panel returns an answer, so an empty vector means that no button was clicked.
class QuestionDesinstallation : public vartel::essais::Cadres {
 protected:
  void SetUp() override {
    Cadres::SetUp();
    ImGui::GetIO().DisplaySize = ImVec2(360, 160);
  }
  std::function<void()> corps(bool sombre = false) {
    return [this, sombre] {
      if (auto r = panneau_desinstallation(palette(sombre))) reponses.push_back(*r);
    };
  }
  std::vector<bool> reponses;
};

TEST_F(QuestionDesinstallation, ChaqueBoutonDonneSaReponse) {
  ASSERT_EQ(boutons_desinstallation().size(), 2u);
  EXPECT_EQ(boutons_desinstallation()[0].libelle, "Garder");
  EXPECT_FALSE(boutons_desinstallation()[0].effacer);
  EXPECT_EQ(boutons_desinstallation()[1].libelle, "Effacer");
  EXPECT_TRUE(boutons_desinstallation()[1].effacer);
  for (const auto& b : boutons_desinstallation()) {
    SCOPED_TRACE(std::string(b.libelle));
    reponses.clear();
    cliquer(std::string(b.libelle), corps());
    // Compares the whole vector: a click spans several frames, and a second answer in one of them
    // would fail here too.
    EXPECT_EQ(reponses, std::vector<bool>{b.effacer});
  }
}

TEST_F(QuestionDesinstallation, SansClicPasDeReponseEtBoutonsDansLaFenetre) {
  for (int i = 0; i < 3; ++i) cadre(corps());
  EXPECT_TRUE(reponses.empty());
  const WidgetNote* garder = trouver("Garder");
  const WidgetNote* effacer = trouver("Effacer");
  ASSERT_TRUE(garder && effacer);
  EXPECT_LT(garder->x1, effacer->x0);  // one row, "Garder" first
  // Equal tops and ordered sides put both buttons on one row; the next checks keep them inside the
  // 360 by 160 window.
  EXPECT_EQ(garder->y0, effacer->y0);
  EXPECT_LT(effacer->x1, 360.0f);
  EXPECT_LT(effacer->y1, 160.0f);
}

TEST_F(QuestionDesinstallation, PhotographiesClaireEtSombre) {
  vartel::essais::RenduLogiciel rendu;
  const ImGuiStyle depart = ImGui::GetStyle();
  for (bool sombre : {false, true}) {
    // Each look starts from the saved style, so the dark one does not build on the light one.
    ImGui::GetStyle() = visuels_theme(depart, sombre);
    cadre(corps(sombre));
    cadre(corps(sombre));
    const std::string nom = std::string(DOSSIER_IMAGES) + "/desinstallation_" + (sombre ? "sombre" : "clair") + ".png";
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), nom, palette(sombre).fond.vec4()));
  }
}

}  // namespace
}  // namespace vartel::ecrans
