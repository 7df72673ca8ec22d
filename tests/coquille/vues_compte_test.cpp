// The account and welcome views through the App's frames in a headless GUI context, against
// the stand-in account service: widgets are clicked where the recorder saw them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "cadres_app.h"
#include "donnees/donnees.h"
#include "donnees/services_compte.h"
#include "vartel/essais/rendu_logiciel.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/services.h"
#include "vartel/compte/session.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"
#include "vartel/essais/essais.h"
#include "vartel/maj/chemins.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/test/serveur_actions_compte.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::compte::SectionCompte;
using vartel::essais::contenu;

// Draws the account and welcome views frame by frame without a real window, clicks their widgets
// by label, and checks the view state, the files and the requests that follow. SetUp starts the
// account service and points the program at it through environment variables. A test then gives
// itself a token, opens a view and draws frames until the answers are in. The session and the
// installed services belong to the whole process, so TearDown cancels a sign-in under way, empties
// the session and restores the default services.
class VuesCompte : public vartel::coquille::test::CadresApp {
 protected:
  VuesCompte() {
    taille_ = ImVec2(580, 1400);  // every widget in sight
    // Copied text lands in a member and is reported as a success, so the tests do not depend on a
    // clipboard.
    services_app.ecran.copier = [this](std::string&, std::string_view texte) {
      copie = texte;
      return true;
    };
  }
  void SetUp() override {
    Cadres::SetUp();
    ASSERT_TRUE(serveur.demarrer());
    serveur.semer(vartel::test::compte_exemple());
    // The address has no /v1 here, yet the requests are expected under /v1/compte: the program
    // adds it.
    env.poser("VARTEL_API_URL", serveur.url_base());
    // The sign-in address is written to this file, where the welcome test waits for it.
    env.poser("VARTEL_ADRESSE_DEPOT", (depot.chemin() / "adresse").string());
    auto d = dossier_donnees_connu();
    ASSERT_TRUE(d);
    donnees = *d;
  }
  void TearDown() override {
    vartel::compte::annuler_connexion();
    // The returned object lives for this statement alone, so nothing is held while the services
    // are replaced below.
    vartel::compte::verrou_session().etat = {};
    vartel::compte::installer_services(vartel::compte::services_par_defaut());
    CadresApp::TearDown();
  }

  // Frames until `condition` holds (the account threads answer within a few frames).
  bool attendre(const std::function<bool()>& condition) {
    // 500 turns with a 10 ms pause give at least 5 s. The frame comes before the test, so a
    // condition that already holds still gets one frame; on a timeout the result is false, which
    // callers assert.
    for (int i = 0; i < 500; ++i) {
      cadre();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Signed in for real (not an access code), with the program's own account services.
  static void session_camille() {
    // Unlike VARTEL_ACCESS_CODE, this session carries an e-mail, which the header shows until a
    // name is known.
    installer_services_compte();
    auto session = vartel::compte::verrou_session();
    session.etat.jeton = "jeton-camille";
    session.etat.email = "camille@exemple.fr";
  }

  // The pointer is not checked: call this only while the account view is the open one. The same
  // goes for accueil() and the welcome view.
  EtatCompte& compte() { return *app->ecran().si<EtatCompte>(); }
  EtatAccueil& accueil() { return *app->ecran().si<EtatAccueil>(); }
  static fs::path entree_demarrage() {
    return *vartel::plateforme::dossiers_systeme().donnees_itinerantes() / "autostart" / "vartel.desktop";
  }

  vartel::test::ServeurActionsCompte serveur;
  vartel::essais::Environnement env;
  vartel::essais::DossierTemporaire depot;
  std::string copie;
  fs::path donnees;
};

TEST_F(VuesCompte, ConnecteLaVueChargeLeCompteEtMontreLeNom) {
  env.poser("VARTEL_ACCESS_CODE", "jeton-camille");
  ouvrir(Vue::compte);
  ASSERT_TRUE(attendre([&] { return compte().compte.has_value(); }));
  EXPECT_EQ(compte().nom_saisi, "Camille");
  EXPECT_EQ(compte().compte->email, "camille@exemple.fr");
  ASSERT_TRUE(compte().moi);
  EXPECT_EQ(compte().moi->appareils.size(), 2u);
  const auto requetes = serveur.requetes_vers("/v1/compte");
  ASSERT_FALSE(requetes.empty());
  EXPECT_EQ(requetes[0].entete("Authorization"), "Bearer jeton-camille");
  // The wait ends in the very frame where the account appeared, so one more frame draws the whole
  // signed-in screen before the labels are looked up.
  cadre();
  // The signed-in screen, inside the window's page.
  for (const char* w : {"##nom", "Changer d’adresse", "Changer le mot de passe", "Délier", "Révoquer",
                        "Télécharger mes données", "Supprimer mon compte…", "Se déconnecter"})
    EXPECT_TRUE(trouver(w)) << w;
  EXPECT_FALSE(trouver("Se connecter"));
  EXPECT_TRUE(fenetre.contient("titre Vartel - Compte"));
  // This is the size the view asks of the window, not the taller display set in the constructor.
  EXPECT_TRUE(fenetre.contient("taille 540x640"));
}

TEST_F(VuesCompte, LeMessageDUneActionArriveALEcran) {
  env.poser("VARTEL_ACCESS_CODE", "jeton-camille");
  ouvrir(Vue::compte);
  ASSERT_TRUE(attendre([&] { return compte().compte.has_value(); }));
  cliquer("Télécharger mes données");
  // The result alone is not enough: the pending answer must be cleared too, so that the next click
  // starts a new action.
  ASSERT_TRUE(attendre([&] { return !compte().reponse_action && compte().resultats.count(SectionCompte::Donnees); }));
  const auto& reussite = compte().resultats.at(SectionCompte::Donnees);
  EXPECT_FALSE(reussite.echec) << reussite.texte;
  EXPECT_TRUE(fs::exists(*vartel::compte::telechargements_xdg() / "vartel-export.json"));

  // A refused session reaches the same line, as a failure.
  serveur.programmer("/v1/moi/export", vartel::test::reponse_json(401, {{"error", "jeton inconnu"}}));
  cliquer("Télécharger mes données");
  // The first download's success may still be stored under the same key, so the wait asks for a
  // failure and not just for a result.
  ASSERT_TRUE(attendre([&] {
    auto it = compte().resultats.find(SectionCompte::Donnees);
    return !compte().reponse_action && it != compte().resultats.end() && it->second.echec;
  }));
  // The server's own words, "jeton inconnu", are not shown: a 401 gives this sentence.
  EXPECT_EQ(compte().resultats.at(SectionCompte::Donnees).texte, "Ta session a expiré. Reconnecte-toi.");
}

TEST_F(VuesCompte, LeNomChargeVaDansLEnTeteDesAutresVues) {
  session_camille();
  ouvrir(Vue::journal);
  cadre();
  EXPECT_TRUE(trouver("camille@exemple.fr"));  // nothing cached yet
  cliquer("camille@exemple.fr");
  ASSERT_EQ(app->vue_courante(), Vue::compte);
  ASSERT_TRUE(attendre([&] { return compte().compte.has_value(); }));
  EXPECT_FALSE(trouver("Camille"));  // no account entry on the account view
  // The name is kept with its e-mail, so that the other views can show it without loading the
  // account.
  EXPECT_EQ(contenu(donnees / "nom-affiche.json"), R"({"email":"camille@exemple.fr","nom":"Camille"})");
  envoi_demandes->envoyer("journal");
  // One frame takes in the request to change view; the second gives a full frame of the journal,
  // whose header is then searched.
  cadre();
  cadre();
  EXPECT_TRUE(trouver("Camille"));
}

TEST_F(VuesCompte, SeDeconnecterRendLEcranDeConnexion) {
  session_camille();
  ouvrir(Vue::compte);
  ASSERT_TRUE(attendre([&] { return compte().compte.has_value(); }));
  // The file must exist before signing out, or its absence afterwards would prove nothing.
  ASSERT_TRUE(fs::exists(donnees / "nom-affiche.json"));
  cliquer("Se déconnecter");
  EXPECT_FALSE(vartel::compte::jeton_acces());
  EXPECT_FALSE(fs::exists(donnees / "nom-affiche.json"));
  EXPECT_FALSE(compte().jeton);
  EXPECT_TRUE(trouver("Se connecter"));
  EXPECT_FALSE(trouver("Se déconnecter"));
}

TEST_F(VuesCompte, SansJetonLaVueOffreLaConnexion) {
  ouvrir(Vue::compte);
  cadre();
  EXPECT_TRUE(trouver("Se connecter"));
  EXPECT_TRUE(trouver("Se connecter par code"));
  EXPECT_FALSE(trouver("Se déconnecter"));
  // Without a token no load may be started, so the view does not wait for an answer.
  EXPECT_FALSE(compte().chargement);
}

TEST_F(VuesCompte, AccueilAccordConnexionPuisDemarrageEtVisite) {
  vartel::compte::poser_schema(true);
  ouvrir(Vue::accueil);
  cadre();
  EXPECT_TRUE(fenetre.contient("titre Vartel - Bienvenue"));
  EXPECT_TRUE(fenetre.contient("taille 580x520"));
  EXPECT_FALSE(trouver("Continuer avec mon e-mail"));  // the sign-in card waits for the consent
  app->touche({"Enter"});  // Enter with nothing focused accepts
  cadre();
  EXPECT_TRUE(accueil().accepte);

  cliquer("Continuer avec mon e-mail");
  EXPECT_EQ(accueil().methode, vartel::ecrans::MethodeConnexion::Email);
  EXPECT_TRUE(vartel::compte::connexion_en_cours());
  ASSERT_TRUE(attendre([&] { return fs::exists(depot.chemin() / "adresse"); }));
  // Only the start of the address is compared; what follows the question mark is left free.
  EXPECT_EQ(contenu(depot.chemin() / "adresse").rfind(serveur.url_base() + "/auth/start?", 0), 0u);
  cliquer("Annuler");
  EXPECT_FALSE(vartel::compte::connexion_en_cours());
  EXPECT_TRUE(trouver("Réessayer"));
  // Neither the consent nor a cancelled sign-in marks the welcome as done. Only "Commencer" does,
  // below.
  EXPECT_FALSE(fs::exists(donnees / "accueil-fait"));

  // Signed in (an access code here): "Commencer" sets the session start and opens the tour.
  env.poser("VARTEL_ACCESS_CODE", "jeton-camille");
  cliquer("Commencer");
  EXPECT_EQ(contenu(donnees / "accueil-fait"), "1\n");
  // The session entry must name the launcher under the installation root, so the expected path is
  // worked out with the program's own functions.
  const auto lanceur = vartel::maj::chemin_lanceur(*vartel::maj::racine_installation(vartel::plateforme::dossiers_systeme()));
  EXPECT_NE(contenu(entree_demarrage()).find(lanceur.string()), std::string::npos) << contenu(entree_demarrage());
  // No visite-vue file was written in this test, so the tour opens.
  EXPECT_EQ(app->vue_courante(), Vue::visite);
}

TEST_F(VuesCompte, AccueilSansDemarrageQuandLaVisiteEstVue) {
  env.poser("VARTEL_ACCESS_CODE", "jeton-camille");
  auto bureau = vartel::plateforme::entrees_bureau_xdg(vartel::plateforme::dossiers_systeme());
  // An entry exists beforehand, so the test proves that "Commencer" with the box cleared removes
  // it, and not merely that it writes none.
  ASSERT_TRUE(bureau->poser_demarrage_auto("/opt/vartel").ok());
  // A file stream does not create folders, so this must come before the marker is written.
  ASSERT_TRUE(creer_dossier_donnees(donnees).ok());
  { std::ofstream(donnees / "visite-vue") << "1\n"; }
  ouvrir(Vue::accueil);
  cliquer("Accepter");
  // The box starts ticked, so one click clears it.
  cliquer("Ouvrir Vartel à l’ouverture de session");
  EXPECT_FALSE(accueil().demarrage_auto);
  // Emptied so that "cachee" can only come from the click that follows.
  fenetre.journal.clear();
  cliquer("Commencer");
  EXPECT_FALSE(fs::exists(entree_demarrage()));
  EXPECT_TRUE(fs::exists(donnees / "accueil-fait"));
  EXPECT_TRUE(fenetre.contient("cachee"));
  EXPECT_EQ(app->vue_courante(), Vue::accueil);
}

// Leaves pictures of both views in both looks, at the views' sizes, to look at.
TEST_F(VuesCompte, PhotographiesClairesEtSombres) {
  env.poser("VARTEL_ACCESS_CODE", "jeton-camille");
  const fs::path dossier = fs::path(DOSSIER_IMAGES);
  fs::create_directories(dossier);
  for (bool sombre : {false, true}) {
    const std::string theme = sombre ? "sombre" : "clair";
    // The tall display of the other tests is replaced by the view's real size before it is opened.
    ImGui::GetIO().DisplaySize = ImVec2(540, 640);
    ouvrir(Vue::compte, sombre);
    ASSERT_TRUE(attendre([&] { return compte().compte.has_value(); }));
    cadre();
    vartel::essais::RenduLogiciel rendu;
    // ImGui's draw data holds only until the next frame begins, so the picture is written right
    // after cadre().
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), (dossier / ("compte-" + theme + "-essai.png")).string(),
                                 vartel::ecrans::palette(sombre).fond.vec4()));
    ImGui::GetIO().DisplaySize = ImVec2(580, 520);
    ouvrir(Vue::accueil, sombre);
    cadre();
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), (dossier / ("accueil-" + theme + "-essai.png")).string(),
                                 vartel::ecrans::palette(sombre).fond.vec4()));
  }
}

}  // namespace
