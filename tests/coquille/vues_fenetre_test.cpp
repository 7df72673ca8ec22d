// The settings, the weekly review and the guided tour as the window draws them: the App's
// frames in a headless GUI context, widgets clicked by label, the files of the tests'
// private data folder.
//
// Sections: the frame loop · settings · review · tour.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "vartel/essais/rendu_logiciel.h"
#include "cadres_app.h"
#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "donnees/reglages.h"
#include "fenetre/vues/etapes.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"
#include "vartel/essais/essais.h"
#include "vartel/maj/etat_maj.h"
#include "vartel/plateforme/fichiers.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;

// Plays the settings, the weekly review and the guided tour through the App's frames by clicking
// labels and typing, then checks the view state and the files of the data folder. SetUp clears
// what an earlier test may have left: the pending update state, the tour marker, the journal and
// the examples, with the dictionary brought back to one word. A view asked for through
// envoi_demandes is taken in by the next frame, so cadre() comes before the check. VisiteFenetre
// reuses all this with a smaller display.
class VuesFenetre : public vartel::coquille::test::CadresApp {
 protected:
  VuesFenetre() { taille_ = ImVec2(560, 1400); }
  void SetUp() override {
    Cadres::SetUp();
    (void)vartel::maj::prendre_etat_maj();
    dossier = *dossier_donnees_connu();
    // Some tests write the journal or the marker straight into this folder, before the program has
    // had a reason to create it.
    fs::create_directories(dossier);
    fs::remove(dossier / "visite-vue");
    fs::remove(dossier / "journal.json");
    REGLAGES().modifier([](Reglages& r) {
      r.exemples.clear();
      r.dictionnaire = {"café"};
    });
  }
  // The click gives the field the keyboard. ImGui queues the characters and hands them over in the
  // next frame, hence the cadre(). The field keeps the keyboard afterwards.
  void taper(const std::string& champ, const std::string& texte) {
    cliquer(champ);
    ImGui::GetIO().AddInputCharactersUTF8(texte.c_str());
    cadre();
  }

  // The pointer is not checked: call this only while the tour is the open view.
  Visite& visite() { return *app->ecran().si<Visite>(); }

  fs::path dossier;
};

// ---- settings

TEST_F(VuesFenetre, DictionnaireParLaFenetre) {
  ouvrir(Vue::reglages);
  taper("##dictionnaire", "  Abeille ");
  cliquer("Ajouter");
  // The blanks are trimmed and the new word comes before "café" although it was added later: the
  // list is kept in order.
  EXPECT_EQ(reglages_actuels().dictionnaire, (std::vector<std::string>{"Abeille", "café"}));
  EXPECT_NE(vartel::essais::contenu(dossier / "reglages.json").find("\"Abeille\""), std::string::npos);
  // Each word has its own button, labelled with the word, two spaces and an x.
  cliquer("café  x");
  EXPECT_EQ(reglages_actuels().dictionnaire, std::vector<std::string>{"Abeille"});
  EXPECT_EQ(vartel::essais::contenu(dossier / "reglages.json").find("café"), std::string::npos);
}

TEST_F(VuesFenetre, ExemplesGardesQuandLaVuePartOuQueLaFenetreSeCache) {
  ouvrir(Vue::reglages);
  taper("##exemples", "salut toi");  // the editor keeps the keyboard: never left
  envoi_demandes->envoyer("journal");
  cadre();
  ASSERT_EQ(app->vue_courante(), Vue::journal);
  // No channel was picked, so the text belongs to "whatsapp", the one shown first.
  EXPECT_EQ(reglages_actuels().exemples["whatsapp"], std::vector<std::string>{"salut toi"});

  envoi_demandes->envoyer("reglages");
  cadre();
  cliquer("Slack");
  taper("##exemples", "yo");
  // Emptied so that "cachee" can only come from Escape.
  fenetre.journal.clear();
  app->touche({"Escape"});
  cadre();
  EXPECT_TRUE(fenetre.contient("cachee"));
  EXPECT_EQ(reglages_actuels().exemples["slack"], std::vector<std::string>{"yo"});
  EXPECT_NE(vartel::essais::contenu(dossier / "reglages.json").find("\"yo\""), std::string::npos);
}

TEST_F(VuesFenetre, MisesAJourDemandeesDepuisLaFenetre) {
  ouvrir(Vue::reglages);
  cliquer("Rechercher les mises à jour");
  EXPECT_EQ(app->fenetre().statut, "Recherche des mises à jour...");
  // With a wait of zero, this holds only if the click has already left its request.
  EXPECT_TRUE(vartel::maj::attendre_maj(std::chrono::seconds(0)));
  cliquer("Revoir la visite");
  EXPECT_EQ(app->vue_courante(), Vue::visite);
}

// ---- review

// 5,000 records as the journal keeps them at most: 40 mistakes, each many times, the
// oldest beyond the week.
void ecrire_journal_fixture(const fs::path& dossier) {
  std::vector<vartel::core::EntreePhrase> j;
  const double maintenant = date_maintenant();
  for (int i = 0; i < 5000; ++i) {
    vartel::core::EntreePhrase e;
    // 5000 / 40 gives 125 records for each mistake, which the review must bring down to 40 cards.
    const int k = i % 40;
    // The records are 150 s apart, the last one 150 s old. Seven days are 604,800 s, or 4,032
    // records, so those from i = 968 on fall within the week and still cover the 40 mistakes. The
    // first 200 are pushed back 30 days more.
    e.entree.date = maintenant - 150.0 * (5000 - i) - (i < 200 ? 30 * 86400.0 : 0.0);
    e.entree.language = "fr";
    e.entree.rule = "Accord " + std::to_string(k);
    e.entree.why = "Le nom est au pluriel.";
    e.entree.before = "maison" + std::to_string(k);
    e.entree.after = "maisons" + std::to_string(k);
    e.phrase = "Les maison" + std::to_string(k) + " sont grandes.";
    j.push_back(std::move(e));
  }
  // ASSERT needs a function returning void, and on failure it leaves this function only, not the
  // test that called it.
  ASSERT_TRUE(vartel::plateforme::remplacer_fichier(dossier / "journal.json", vartel::core::ecrire_journal(j)).ok());
}

TEST_F(VuesFenetre, RevisionSur5000EnregistrementsJusquALaFin) {
  ecrire_journal_fixture(dossier);
  ouvrir(Vue::reviser);
  // The reference holds as long as the review stays open, so it is not used after the click on
  // "Journal".
  Revision& r = *app->ecran().si<Revision>();
  ASSERT_EQ(r.cartes.size(), 40u);
  // The last record is i = 4999, and 4999 % 40 = 39.
  EXPECT_EQ(r.cartes[0].entree.before, "maison39");  // newest first
  cliquer(r.bonne_forme());
  EXPECT_EQ(r.premier_coup, 1u);
  app->touche({"Enter", true});  // the validate key moves on once answered
  cadre();
  EXPECT_EQ(r.index, 1u);
  // The mistaken form is one of the choices offered. The answer counts as given, but not as right
  // first time.
  cliquer(r.cartes[1].entree.before);  // wrong
  EXPECT_EQ(r.repondues, 2u);
  cliquer("Suivante");
  while (r.carte()) {
    const size_t avant = r.index;
    cliquer("Passer");
    // Without this stop, a "Passer" that did not move on would loop forever.
    ASSERT_EQ(r.index, avant + 1);
  }
  // One right and one wrong answer give 1 out of 2; the 38 cards passed over are not counted.
  EXPECT_EQ(vartel::ecrans::bilan_revision(r), "1 sur 2 du premier coup.");
  cliquer("Recommencer");
  EXPECT_EQ(r.index, 0u);
  EXPECT_EQ(r.repondues, 0u);
  cliquer("Journal");
  EXPECT_EQ(app->vue_courante(), Vue::journal);
}

// ---- tour

class VisiteFenetre : public VuesFenetre {
 protected:
  void SetUp() override {
    VuesFenetre::SetUp();
    ImGui::GetIO().DisplaySize = ImVec2(560, 660);
  }
  // Looks in the folder noted by SetUp, so it says nothing about a test that moves the data folder
  // afterwards.
  bool marquee() { return fs::exists(dossier / "visite-vue"); }
};

TEST_F(VisiteFenetre, QuatreEtapesPuisTerminer) {
  ouvrir(Vue::visite);
  // The bubble's height and the view beneath it come from drawing, so frames are needed before
  // they are checked.
  cadre();
  cadre();
  EXPECT_EQ(visite().index, 0u);
  ASSERT_TRUE(visite().ecran_en_cache);
  EXPECT_EQ(visite().ecran_en_cache->vue(), Vue::journal);
  EXPECT_NE(trouver("Suivant"), nullptr);
  EXPECT_NE(trouver("Réviser"), nullptr);  // the journal view is live under the bubble
  ASSERT_TRUE(visite().hauteur_bulle);
  EXPECT_GE(*visite().hauteur_bulle, 200.0f);
  // 660 is the height of the display: the bubble must fit in it.
  EXPECT_LE(*visite().hauteur_bulle, 660.0f);

  cliquer("Suivant");
  EXPECT_EQ(visite().index, 1u);
  EXPECT_EQ(visite().ecran_en_cache->vue(), Vue::reglages);
  // Enter typed into a field of the settings does not move on; Enter with no field does.
  ImGuiIO& io = ImGui::GetIO();
  // The wheel acts on what lies under the mouse, so the pointer is put over the settings, above
  // the bubble.
  io.MousePos = ImVec2(280, 200);
  for (int i = 0; i < 4; ++i) {
    // ImGui clears the wheel at the end of a frame, so it is set again for each one.
    io.MouseWheel = -5.0f;  // down to the dictionary
    cadre();
  }
  taper("##dictionnaire", "x");
  // If no field had the keyboard, the Enter below would test the wrong case.
  ASSERT_TRUE(ImGui::IsAnyItemActive());
  app->touche({"Enter"});
  cadre();
  EXPECT_EQ(visite().index, 1u);
  cliquer_en(ImVec2(550, 650));  // nowhere: the field lets go
  app->touche({"Enter"});
  cadre();
  EXPECT_EQ(visite().index, 2u);
  EXPECT_EQ(visite().ecran_en_cache->vue(), Vue::compte);

  cliquer("Suivant");
  EXPECT_EQ(visite().index, 3u);
  // The last step has no view under its bubble, so there is nothing to dereference here.
  EXPECT_FALSE(visite().ecran_en_cache);
  cadre();
  EXPECT_EQ(trouver("Suivant"), nullptr);
  EXPECT_FALSE(marquee());
  fenetre.journal.clear();
  cliquer("Terminer");
  EXPECT_TRUE(visite().finie);
  EXPECT_EQ(vartel::essais::contenu(dossier / "visite-vue"), "1\n");
  EXPECT_TRUE(fenetre.contient("cachee"));
}

TEST_F(VisiteFenetre, FermerDesReglagesOuLaToucheFermerFinissentLaVisite) {
  ouvrir(Vue::visite);
  cliquer("Suivant");
  fenetre.journal.clear();
  cliquer("Fermer");  // the settings' own footer
  EXPECT_TRUE(visite().finie);
  EXPECT_TRUE(marquee());
  EXPECT_TRUE(fenetre.contient("cachee"));

  // Removed so that the second half shows by itself that Escape writes the marker.
  fs::remove(dossier / "visite-vue");
  envoi_demandes->envoyer("visite");
  cadre();
  app->touche({"Escape"});
  cadre();
  EXPECT_TRUE(visite().finie);
  EXPECT_TRUE(marquee());
}

TEST_F(VisiteFenetre, SansDossierDeDonneesSeulementCacher) {
  vartel::essais::Environnement env;
  // nullopt takes the variable away, and without these three no data folder can be worked out.
  for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) env.poser(v, std::nullopt);
  ASSERT_FALSE(dossier_donnees_connu());
  ouvrir(Vue::visite);
  cliquer("Suivant");
  EXPECT_EQ(visite().index, 0u);  // steps stay put
  fenetre.journal.clear();
  cliquer("Passer");
  // With no place for the marker the tour is not finished, but the window hides all the same and
  // no message is left.
  EXPECT_FALSE(visite().finie);
  EXPECT_TRUE(fenetre.contient("cachee"));
  EXPECT_FALSE(app->fenetre().statut);
}

// The dark look of the review and of the tour's steps, drawn on the CPU into PNG files of
// the build folder to look at.
TEST_F(VisiteFenetre, ApparenceSombre) {
  ecrire_journal_fixture(dossier);
  vartel::essais::RenduLogiciel rendu;
  const auto fond = vartel::ecrans::palette(true).fond.vec4();
  std::filesystem::create_directories(DOSSIER_IMAGES);
  // The new size is taken up when a frame begins, and the second frame lets sizes measured in the
  // first settle before the picture is written.
  auto image = [&](const char* nom, ImVec2 taille) {
    ImGui::GetIO().DisplaySize = taille;
    cadre();
    cadre();
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), std::string(DOSSIER_IMAGES) + "/" + nom + ".png", fond));
  };
  ouvrir(Vue::reviser, true);
  image("reviser-sombre", ImVec2(520, 460));
  ouvrir(Vue::visite, true);
  image("visite-1-sombre", ImVec2(560, 660));
  // Three clicks lead from step 0 to step 3, the one drawn as a bubble alone.
  cliquer("Suivant");
  cliquer("Suivant");
  cliquer("Suivant");
  cadre();
  ASSERT_TRUE(visite().hauteur_bulle);
  EXPECT_GT(*visite().hauteur_bulle, 200.0f);  // the bubble alone, with the header's margin twice
  image("visite-4-sombre", ImVec2(560, *visite().hauteur_bulle));
}

TEST_F(VisiteFenetre, MarqueImpossibleDitPourquoiEtCacheQuandMeme) {
  vartel::essais::DossierTemporaire tmp;
  // A plain file stands where a folder is needed, so the marker cannot be created below it,
  // whatever the user's rights.
  std::ofstream(tmp.chemin() / "fichier") << "x";
  vartel::essais::Environnement env;
  env.poser("XDG_DATA_HOME", (tmp.chemin() / "fichier" / "d").string());
  ouvrir(Vue::visite);
  fenetre.journal.clear();
  cliquer("Passer");
  // Unlike the case with no data folder, the tour does count as finished, and the status says
  // which file could not be written.
  EXPECT_TRUE(visite().finie);
  const auto marqueur = (tmp.chemin() / "fichier" / "d" / "brumelis" / "Vartel" / "data" / "visite-vue").string();
  ASSERT_TRUE(app->fenetre().statut);
  // Only the path and the separator are compared; the reason after them is left free.
  EXPECT_EQ(app->fenetre().statut->rfind(marqueur + " : ", 0), 0u) << *app->fenetre().statut;
  EXPECT_TRUE(fenetre.contient("cachee"));
}

TEST_F(VisiteFenetre, LaDerniereEtapeNommeLeRaccourciDuMomentDeCorriger) {
  REGLAGES().modifier([](Reglages& r) { r.raccourcis["corriger"] = "control+alt+KeyK"; });
  // The step's text is made when the view state is created, so the shortcut must be set before
  // this line and clearing it afterwards changes nothing.
  auto ecran = EtatEcran::nouveau(Vue::visite);
  REGLAGES().modifier([](Reglages& r) { r.raccourcis.clear(); });  // later: no change
  EXPECT_EQ(ecran.si<Visite>()->etapes[3].texte,
            "À toi : sélectionne une phrase dans ton navigateur ou ta messagerie, puis fais Ctrl+Alt+K.");
}

TEST_F(VisiteFenetre, ApresLAccueil) {
  ContexteFenetre f;
  visite_a_faire(f);
  EXPECT_EQ(f.vue_demandee, static_cast<uint8_t>(Vue::visite));
  EXPECT_FALSE(f.fermer);
  ASSERT_TRUE(vartel::plateforme::remplacer_fichier(dossier / "visite-vue", "1\n").ok());
  // A fresh context, so that the view asked for in the first half cannot be mistaken for a result
  // of the second.
  ContexteFenetre g;
  visite_a_faire(g);
  // Once the marker exists the window is closed and no view is asked for.
  EXPECT_TRUE(g.fermer);
  EXPECT_EQ(g.vue_demandee, kAucuneVue);
}

}  // namespace
