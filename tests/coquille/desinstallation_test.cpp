// The uninstall question's window in a headless frame: a button stores its answer in the
// shared slot and closes the window; no click stores nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "vartel/essais/cadres.h"
#include "demarrage/question_desinstallation.h"
#include "fenetre_enregistreuse.h"

namespace {

using vartel::coquille::AppDesinstallation;
using vartel::maj::ReponseDesinstallation;

class FenetreDesinstallation : public vartel::essais::Cadres {
 protected:
  void SetUp() override {
    Cadres::SetUp();
    // The size the last test expects from the window's options, so the buttons are laid out in
    // that space.
    ImGui::GetIO().DisplaySize = ImVec2(360, 160);
  }
  // Builds the frame body handed to the base's click and frame helpers. It captures app by
  // reference, so app must outlive the frames run with it.
  std::function<void()> corps(AppDesinstallation& app) {
    return [this, &app] { app.cadre(fenetre); };
  }
  vartel::essais::FenetreEnregistreuse fenetre;
};

TEST_F(FenetreDesinstallation, ChaqueBoutonRepondEtFerme) {
  struct Cas {
    const char* bouton;
    bool effacer;
  };
  for (const Cas& c : {Cas{"Garder", false}, Cas{"Effacer", true}}) {
    SCOPED_TRACE(c.bouton);
    // Both passes share the recording window: without this, the second would count two "fermer".
    fenetre.journal.clear();
    auto reponse = std::make_shared<ReponseDesinstallation>();
    AppDesinstallation app(reponse, false);
    cliquer(c.bouton, corps(app));
    // Compared as an optional, because a stored false ("Garder") differs from no answer at all.
    EXPECT_EQ(reponse->effacer, std::optional<bool>(c.effacer));
    EXPECT_EQ(std::count(fenetre.journal.begin(), fenetre.journal.end(), "fermer"), 1);
    EXPECT_EQ(fenetre.journal.back(), "fermer");
  }
}

TEST_F(FenetreDesinstallation, SansClicNiReponseNiFermeture) {
  auto reponse = std::make_shared<ReponseDesinstallation>();
  AppDesinstallation app(reponse, true);
  // Several frames, so that an answer or a close caused by drawing alone would show.
  for (int i = 0; i < 3; ++i) cadre(corps(app));
  EXPECT_EQ(reponse->effacer, std::nullopt);
  EXPECT_FALSE(fenetre.contient("fermer"));
}

TEST(OptionsDesinstallation, PetiteFenetreOrdinaire) {
  const auto o = vartel::coquille::options_desinstallation();
  EXPECT_EQ(o.nom_application, "Desinstaller Vartel");
  EXPECT_EQ(o.titre, "Desinstaller Vartel");
  EXPECT_EQ(o.taille, (vartel::plateforme::Point{360, 160}));
  EXPECT_TRUE(o.ordinaire);
}

}  // namespace
