// The per-frame update in a headless GUI context, with a window that records its commands
// and the desktop doubles.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "app.h"
#include "donnees.h"
#include "fenetre_enregistreuse.h"
#include "vartel/ecrans/polices.h"
#include "vartel/maj/etat_maj.h"
#include "vartel/plateforme/test/doubles_bureau.h"

namespace {

using namespace vartel::coquille;
using vartel::plateforme::Point;
using vartel::essais::FenetreEnregistreuse;

class Cadres : public testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(440, 360);
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(vartel::ecrans::charger_polices(*ImGui::GetIO().Fonts).ok());
    (void)vartel::maj::prendre_etat_maj();
  }
  void TearDown() override {
    app.reset();
    ImGui::DestroyContext();
  }

  void creer(std::optional<Vue> vue, bool registre = false) {
    auto [envoi, demandes] = vartel::canal<std::string>();
    envoi_demandes.emplace(std::move(envoi));
    std::unique_ptr<RegistreRaccourcis> r;
    std::optional<vartel::Recepteur<vartel::plateforme::PressionRaccourci>> pressions;
    if (registre) {
      auto [ep, rp] = vartel::canal<vartel::plateforme::PressionRaccourci>();
      auto f = std::make_unique<vartel::plateforme::test::RaccourcisFactices>(std::move(ep));
      facilite = f.get();
      r = std::make_unique<RegistreRaccourcis>(RegistreRaccourcis{std::move(f), {}});
      for (uint8_t g = 0; g < 5; ++g)
        (void)enregistrer_raccourci(*r, static_cast<Geste>(g), raccourci_geste(static_cast<Geste>(g), {}));
      pressions.emplace(std::move(rp));
    }
    ServicesApp services;
    services.capturer = [this](Vue, bool) { return Capture{std::nullopt, selection, std::nullopt}; };
    app = std::make_unique<App>(std::move(demandes), vue, std::move(r), std::move(pressions), std::move(services),
                                fenetre);
  }

  void cadre() {
    ImGui::NewFrame();
    app->cadre(fenetre);
    ImGui::Render();
  }

  FenetreEnregistreuse fenetre;
  std::unique_ptr<App> app;
  std::optional<vartel::Emetteur<std::string>> envoi_demandes;
  vartel::plateforme::test::RaccourcisFactices* facilite = nullptr;
  std::string selection;
};

TEST_F(Cadres, SansVueLaFenetreSeCacheAuDeuxiemeCadre) {
  creer(std::nullopt);
  cadre();
  EXPECT_FALSE(fenetre.contient("cachee"));
  EXPECT_TRUE(fenetre.contient("taille 440x360"));
  EXPECT_TRUE(fenetre.contient("titre Vartel - Correction"));
  cadre();
  EXPECT_TRUE(fenetre.contient("cachee"));
  EXPECT_EQ(fenetre.journal.back(), "repeindre 120");
}

TEST_F(Cadres, DemandesServiesDansLOrdreEtFenetreAuPointeur) {
  creer(std::nullopt);
  envoi_demandes->envoyer("journal");
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::journal);
  EXPECT_TRUE(fenetre.contient("titre Vartel - Journal d'apprentissage"));
  envoi_demandes->envoyer("reglages");
  envoi_demandes->envoyer("Journal");  // not a view name: an empty correction, after the other
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::corriger);
  EXPECT_TRUE(fenetre.contient("position 200,100"));  // pointer / pixels per point
  EXPECT_TRUE(fenetre.contient("visible"));
  EXPECT_TRUE(fenetre.contient("focus"));
  cadre();
  EXPECT_FALSE(fenetre.contient("cachee"));  // the show cancelled the start's hide
}

TEST_F(Cadres, EtatDesMisesAJourRouteVersLaLigneOuLAvis) {
  creer(Vue::reglages);
  vartel::maj::noter_etat_maj("Vartel est à jour.");
  cadre();
  EXPECT_EQ(app->fenetre().statut, "Vartel est à jour.");
  vartel::maj::noter_etat_maj("Vartel 0.12.0 est pret : redemarrer pour mettre a jour.");
  cadre();
  EXPECT_EQ(app->avis_maj(), "Vartel 0.12.0 est pret : redemarrer pour mettre a jour.");
  cadre();
  EXPECT_TRUE(app->avis_maj());  // it stays
}

TEST_F(Cadres, CadreDeLaZoneSeulement) {
  creer(Vue::image);
  app->ecran().si<EtatImage>()->capture = zone::Selection{};
  fenetre.journal.clear();
  cadre();
  EXPECT_EQ(fenetre.journal.back(), "repeindre 30");
  EXPECT_FALSE(fenetre.contient("repeindre 120"));
}

TEST_F(Cadres, RaccourciPresseOuvreLeGesteEtChangementsReenregistres) {
  creer(std::nullopt, true);
  facilite->presser(raccourci_geste(Geste::question, {}));
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::question);
  RACCOURCI_EN_ATTENTE.poster({Geste::corriger, *lire_raccourci("alt+KeyK")});
  RACCOURCI_EN_ATTENTE.poster({Geste::traduire, raccourci_geste(Geste::question, {})});  // held by question
  cadre();
  EXPECT_EQ(libelle_geste_menu(Geste::corriger, app->raccourcis()), "Corriger la sélection    Alt+K");
  auto erreurs = ERREURS_RACCOURCIS.copie();
  EXPECT_EQ(erreurs.count(Geste::corriger), 0u);
  EXPECT_EQ(erreurs[Geste::traduire], "Ctrl+Alt+Shift+E est déjà pris par Poser une question");
}

TEST_F(Cadres, EchapCacheLaFenetreSaufPendantUneCapture) {
  creer(Vue::reglages);
  app->ecran().si<EtatReglages>()->geste_capte = 0;
  app->touche({"Escape"});
  fenetre.journal.clear();
  cadre();
  EXPECT_FALSE(fenetre.contient("cachee"));
  app->ecran().si<EtatReglages>()->geste_capte = 255;
  app->touche({"Escape"});
  cadre();
  EXPECT_TRUE(fenetre.contient("cachee"));
}

TEST_F(Cadres, GesteALaDerniereEtapeFinitLaVisiteSansCacher) {
  const auto dossier = *dossier_donnees_connu();
  std::filesystem::create_directories(dossier);
  std::filesystem::remove(dossier / "visite-vue");
  creer(Vue::visite, true);
  app->ecran().si<Visite>()->index = 3;
  facilite->presser(raccourci_geste(Geste::traduire, {}));
  fenetre.journal.clear();
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::traduire);
  EXPECT_TRUE(std::filesystem::exists(dossier / "visite-vue"));
  EXPECT_FALSE(fenetre.contient("cachee"));
}

}  // namespace
