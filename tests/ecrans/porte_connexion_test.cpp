// The sign-in gate: its decisions as tables, then the drawing in a headless ImGui context,
// where the test finds the buttons by pointing at them and clicks them.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <thread>

#include "vartel/essais/essais.h"
#include "vartel/essais/rendu_logiciel.h"
#include "vartel/compte/session.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/porte_connexion.h"
#include "vartel/test/serveur_compte.h"
#include "vartel/essais/cadres.h"

namespace {

using namespace vartel::ecrans;
namespace statut = vartel::compte::statut;

// Checks the sign-in gate first through its plain functions, which decide whether it replaces the
// view, what it says and offers, and how the header names the account. The fixture then draws it
// with a simulated pointer: image() draws one frame, boutons() sweeps the window to find what can
// be hovered, and cliquer() plays a press and its release. Sign-in state is shared by the whole
// process rather than held by the fixture, so the tests that change it have to leave it clear.
const char* const kBoutons[] = {"Copier l'adresse", "Se connecter", "Se connecter par code", "Fermer"};

TEST(PorteConnexion, RemplaceSeulementLesVuesDeGesteSansJeton) {
  // The only one of the four cases that brings up the gate: a gesture's view with no token. Other
  // views are drawn even when signed out.
  EXPECT_TRUE(porte_remplace_la_vue(true, false));
  EXPECT_FALSE(porte_remplace_la_vue(true, true));
  EXPECT_FALSE(porte_remplace_la_vue(false, false));
  EXPECT_FALSE(porte_remplace_la_vue(false, true));
}

TEST(PorteConnexion, TextesEtBoutonsDansChaqueEtat) {
  struct Cas {
    const char* nom;
    EtatPorte etat;
    std::string texte;
    bool copier, connecter, par_code;
  };
  // The fields of `etat` are the code, the address, the error and whether a sign-in is running.
  // "navigateur_en_attente" and "code_demande" hold the same values: until a code arrives, the
  // gate shows both alike.
  const Cas cas[] = {
      {"rien_en_attente", {}, "Connecte-toi pour utiliser Vartel.", false, true, true},
      {"navigateur_en_attente", {std::nullopt, std::nullopt, std::nullopt, true},
       "Termine la connexion dans ton navigateur.", false, false, true},
      {"code_demande", {std::nullopt, std::nullopt, std::nullopt, true}, "Termine la connexion dans ton navigateur.",
       false, false, true},
      {"code_recu", {"K7P2", "https://s.fr/appareil", std::nullopt, true},
       "Connecte-toi dans la page ouverte : Vartel se connecte seul.", true, false, false},
  };
  for (const auto& c : cas) {
    auto contenu = contenu_porte(c.etat);
    EXPECT_EQ(contenu.texte, c.texte) << c.nom;
    EXPECT_EQ(contenu.code, c.etat.code) << c.nom;
    EXPECT_EQ(contenu.copier_adresse, c.copier) << c.nom;
    EXPECT_EQ(contenu.se_connecter, c.connecter) << c.nom;
    EXPECT_EQ(contenu.par_code, c.par_code) << c.nom;
    EXPECT_EQ(contenu.erreur, std::nullopt) << c.nom;
  }
  EtatPorte echoue;
  echoue.erreur = "code expiré : recommence la connexion";
  EXPECT_EQ(contenu_porte(echoue).erreur, "code expiré : recommence la connexion");
  // Relies on "code_recu" being the fourth row. Its address can be copied, as `copier_adresse`
  // says, but is not written out.
  EXPECT_EQ(contenu_porte(cas[3].etat).adresse, std::nullopt);  // the code's page: the code is shown
}

// No browser opened: no dead end, the address is shown with its copy button and the short
// code is offered.
TEST(PorteConnexion, SansNavigateurLAdresseEtLeCode) {
  // Same running sign-in, but an address without a code: here the address itself is shown, and the
  // error goes through unchanged.
  EtatPorte etat{std::nullopt, "https://s.fr/auth/start?challenge=abc", "Navigateur non ouvert : xdg-open a échoué (code 3)",
                 true};
  auto contenu = contenu_porte(etat);
  EXPECT_EQ(contenu.adresse, "https://s.fr/auth/start?challenge=abc");
  EXPECT_TRUE(contenu.copier_adresse);
  EXPECT_TRUE(contenu.par_code);
  EXPECT_FALSE(contenu.se_connecter);
  EXPECT_EQ(contenu.erreur, "Navigateur non ouvert : xdg-open a échoué (code 3)");
}

TEST(PorteConnexion, LibelleDuCompteDansLEntete) {
  const std::optional<NomAffiche> lea = NomAffiche{"lea@exemple.fr", "Léa"};
  const std::optional<NomAffiche> autre = NomAffiche{"autre@exemple.fr", "Autre"};
  // The first flag hides the label whatever the session holds; next, a missing token gives
  // "Connecte-toi" even if the session has an address.
  EXPECT_EQ(libelle_compte(true, true, statut::Connecte{"lea@exemple.fr"}, lea), std::nullopt);
  EXPECT_EQ(libelle_compte(false, false, statut::Connecte{"lea@exemple.fr"}, lea), "Connecte-toi");
  EXPECT_EQ(libelle_compte(false, true, statut::Connecte{"lea@exemple.fr"}, lea), "Léa");
  // The stored name is used only if its address is the session's own. Here it belongs to another
  // account, so the session's address is shown; an empty name falls back the same way.
  EXPECT_EQ(libelle_compte(false, true, statut::ConnecteNonGarde{"lea@exemple.fr"}, autre), "lea@exemple.fr");
  EXPECT_EQ(libelle_compte(false, true, statut::Connecte{"lea@exemple.fr"}, NomAffiche{"lea@exemple.fr", ""}),
            "lea@exemple.fr");
  // A token from VARTEL_ACCESS_CODE without a session.
  EXPECT_EQ(libelle_compte(false, true, statut::Deconnecte{}, lea), "Compte");
  EXPECT_EQ(libelle_compte(false, true, statut::Connecte{std::nullopt}, std::nullopt), "Compte");
}

// --- drawing ---

class PorteDessinee : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vartel::essais::creer_contexte_imgui(ImVec2(800, 400)));
    ImGui::GetStyle() = visuels_theme(ImGui::GetStyle(), false);
    ASSERT_TRUE(serveur.demarrer());
    // Sends the session's requests to the test server and its deposit file to the temporary
    // folder, away from the settings of the machine running the tests.
    env.poser("VARTEL_API_URL", serveur.url_base());
    env.poser("VARTEL_ADRESSE_DEPOT", (dossier.chemin() / "adresse.txt").string());
    env.poser("VARTEL_ACCESS_CODE", std::nullopt);
    fenetre.statut = &statut_ligne;
    fenetre.fermer = &fermer;
    // Stands in for the clipboard. Returning true reports a successful copy, which leads the gate
    // to write its status line.
    fenetre.copier_texte = [this](const std::string& t) {
      copie = t;
      return true;
    };
  }
  void TearDown() override {
    // Cancels a sign-in a test may have left running; the pause then gives background work time to
    // stop before the server and the temporary folder are destroyed.
    vartel::compte::annuler_connexion();
    ImGui::DestroyContext();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // One frame with the pointer at `souris`; the view's own drawing marks `vue_dessinee`.
  void image(ImVec2 souris, bool bouton) {
    ImGuiIO& io = ImGui::GetIO();
    // Dear ImGui requires a positive time step between frames.
    io.DeltaTime = 1.f / 60;
    io.MousePos = souris;
    io.MouseDown[0] = bouton;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("panneau", nullptr, ImGuiWindowFlags_NoDecoration);
    vue_dessinee = false;
    // Gathered with |= because a click spans several frames and shows in one of them;
    // `vue_dessinee` is reset instead, as it speaks of the latest frame only.
    entree_cliquee |= porte_connexion(page, palette(false), fenetre, [this] { vue_dessinee = true; });
    ImGui::End();
    ImGui::Render();
  }
  // The ID is hashed from the label with the window's own seed, so the text must match to the
  // byte, apostrophe included. The window has to have been drawn once, or there is nothing to
  // find.
  ImGuiID id_de(const char* libelle) { return ImGui::FindWindowByName("panneau")->GetID(libelle); }

  // Where each button of the gate can be pointed at, found by sweeping the pointer.
  std::map<std::string, ImVec2> boutons() {
    std::map<std::string, ImVec2> trouves;
    // 32 rows of 114 points, so 3648 frames a sweep. The steps of 5 and 7 pixels must stay smaller
    // than a button, or one could be missed.
    for (float y = 2; y < 160; y += 5)
      for (float x = 2; x < 800; x += 7) {
        image(ImVec2(x, y), false);
        // Keeps the first point that hovers each button. The mouse button stays up, so the sweep
        // clicks nothing.
        for (const char* b : kBoutons)
          if (ImGui::GetCurrentContext()->HoveredId == id_de(b) && !trouves.count(b)) trouves[b] = ImVec2(x, y);
      }
    return trouves;
  }
  // Hover, press, release: a Dear ImGui button reports its click on release, over the item that
  // was pressed.
  void cliquer(ImVec2 ou) {
    image(ou, false);
    image(ou, true);
    image(ou, false);
  }

  vartel::essais::DossierTemporaire dossier;
  vartel::essais::Environnement env;
  vartel::test::ServeurCompte serveur;
  // By default a gesture's view without a token, so the gate is what gets drawn.
  PageFenetre page{"Correction", true, false, false, std::nullopt};
  ContextePorte fenetre;
  std::optional<std::string> statut_ligne;
  bool fermer = false, vue_dessinee = false, entree_cliquee = false;
  std::optional<std::string> copie;
};

TEST_F(PorteDessinee, LaVueOuLaPorte) {
  page.jeton_present = true;
  // A point outside the window, so nothing is hovered.
  image(ImVec2(-1, -1), false);
  EXPECT_TRUE(vue_dessinee);
  EXPECT_TRUE(boutons().empty());
  page = {"Journal d'apprentissage", false, false, false, std::nullopt};
  image(ImVec2(-1, -1), false);
  EXPECT_TRUE(vue_dessinee);
  page = {"Correction", true, false, false, std::nullopt};
  image(ImVec2(-1, -1), false);
  EXPECT_FALSE(vue_dessinee);
}

TEST_F(PorteDessinee, BoutonsEtClicsSelonLaSession) {
  auto vus = boutons();
  EXPECT_EQ(vus.size(), 3u);
  ASSERT_TRUE(vus.count("Se connecter") && vus.count("Se connecter par code") && vus.count("Fermer"));
  EXPECT_LT(vus["Se connecter"].x, vus["Se connecter par code"].x);
  EXPECT_LT(vus["Se connecter par code"].x, vus["Fermer"].x);

  // "Se connecter par code" starts a run; once the code is shown, the address can be copied.
  serveur.imposer_code_court("K7P2");
  cliquer(vus["Se connecter par code"]);
  // The code arrives from the background while no frame is drawn; the wait is about 5 seconds at
  // most.
  for (int i = 0; i < 500 && !vartel::compte::code_court(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(vartel::compte::code_court(), "K7P2");
  // Sweeps again because the code changes which buttons exist, and the earlier positions no longer
  // hold.
  vus = boutons();
  EXPECT_EQ(vus.size(), 2u) << (vus.count("Se connecter") ? "connecter " : "") << (vus.count("Se connecter par code") ? "par_code" : "");
  ASSERT_TRUE(vus.count("Copier l'adresse") && vus.count("Fermer"));
  cliquer(vus["Copier l'adresse"]);
  EXPECT_EQ(copie, serveur.url_base() + "/appareil");
  EXPECT_EQ(statut_ligne, "Adresse copiée : colle-la dans ton navigateur.");
  cliquer(vus["Fermer"]);
  EXPECT_TRUE(fermer);
}

TEST_F(PorteDessinee, EntreeDuCompteOuvreLeCompte) {
  // Found at the right end of the header row.
  image(ImVec2(-1, -1), false);
  const ImGuiID id = id_de("Connecte-toi");
  std::optional<ImVec2> ou;
  // Goes leftwards from the right edge at a fixed height within the header row, and stops at the
  // first hit.
  for (float x = 799; x > 400 && !ou; x -= 4) {
    image(ImVec2(x, 12), false);
    if (ImGui::GetCurrentContext()->HoveredId == id) ou = ImVec2(x, 12);
  }
  ASSERT_TRUE(ou);
  EXPECT_GT(ou->x, 600);
  cliquer(*ou);
  EXPECT_TRUE(entree_cliquee);
}

// Leaves a picture of the gate in each state of the session, to look at.
TEST_F(PorteDessinee, PhotographiesDesEtats) {
  vartel::essais::RenduLogiciel rendu;
  struct Cas {
    const char* nom;
    vartel::compte::EtatSession etat;
  };
  vartel::compte::EtatSession code;
  code.en_cours = true, code.code = "K7P-2Q9", code.adresse = "https://vartel.fr/appareil";
  vartel::compte::EtatSession navigateur;
  navigateur.verificateur = std::string(43, 'v');
  vartel::compte::EtatSession erreur;
  erreur.erreur = "code expiré : recommence la connexion";
  // Starts from the waiting browser sign-in and adds what a failed opening leaves: the address to
  // copy and the error.
  vartel::compte::EtatSession sans_navigateur = navigateur;
  sans_navigateur.adresse = "https://vartel.fr/auth/start?challenge=" + std::string(43, 'c') + "&redirect=vartel%3A%2F%2Fauth";
  sans_navigateur.erreur = "Navigateur non ouvert : xdg-open a échoué (code 3)";
  for (const auto& c : {Cas{"porte_rien", {}}, Cas{"porte_navigateur", navigateur}, Cas{"porte_code", code},
                        Cas{"porte_erreur", erreur}, Cas{"porte_sans_navigateur", sans_navigateur}}) {
    // Writes the state straight into the shared session. The temporary holding the lock ends with
    // this statement, so it is released before the gate is drawn.
    vartel::compte::verrou_session().etat = c.etat;
    image(ImVec2(-1, -1), false);
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), std::string(DOSSIER_IMAGES) + "/" + c.nom + ".png",
                                 palette(false).fond.vec4()));
  }
  // The session outlives the fixture; the last picture's state must not reach the next test.
  vartel::compte::verrou_session().etat = {};
}

}  // namespace
