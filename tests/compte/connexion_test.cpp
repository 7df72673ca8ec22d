// Sign-in roads against the stand-in service, in this process: short code with real polls,
// the browser return through "lien-entrant", sign-out, the web-space link, the start-up
// load. The vault is one in memory here; the real Secret Service has tests of its own.
//   - short code
//   - browser and return link
//   - session, vault and sign-out
//   - web-space link
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "coffre_memoire.h"
#include "vartel/base/reveil_fenetre.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "vartel/compte/appels.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/session.h"
#include "vartel/test/serveur_compte.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::compte;
using vartel::essais::contenu;
using vartel::test::EchecScripte;

const std::string kInvitation = "inv_0123456789abcdefABCDEF_-xyzXYZ89";

// Tries the condition about every 10 ms until the delay runs out. The last try after the loop
// counts a condition that came true during the final sleep, so a slow machine does not fail a test
// by a few milliseconds.
template <class F>
bool attendre(F condition, std::chrono::milliseconds delai = std::chrono::milliseconds(8000)) {
  auto fin = std::chrono::steady_clock::now() + delai;
  while (std::chrono::steady_clock::now() < fin) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Each test gets its own server, data folder, environment and vault, but the session and the
// sign-in under way belong to the process and pass from one test to the next. That is why SetUp
// reloads the session and TearDown cancels what is left running.
class Connexion : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(serveur.demarrer());
    env.poser("VARTEL_API_URL", serveur.url_base() + "/v1/");
    env.poser("VARTEL_ACCESS_CODE", std::nullopt);
    // The sign-in address lands in this file, where adresse_ouverte() reads it back; tests also
    // take the file's existence as the sign that the address was handed over.
    env.poser("VARTEL_ADRESSE_DEPOT", depot().string());
    // Before the load: charger_session must find the empty vault in memory, so that the test
    // starts signed out.
    coffre.installer();
    charger_session(dossier.chemin());
    // A poll every 50 ms, given up after 5 s: fast enough for tests that count polls, long enough
    // that a run does not expire in the middle of one.
    regler_code_court({std::chrono::milliseconds(50), std::chrono::milliseconds(5000)});
  }
  void TearDown() override {
    annuler_connexion();
    // Let cancelled runs notice before the server goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  fs::path depot() const { return dossier.chemin() / "adresse.txt"; }
  std::string adresse_ouverte() const { return contenu(depot()); }
  bool a_fini() const { return !connexion_en_cours(); }
  // The stream is a temporary, closed at the end of the statement, so the link is fully written
  // before the test runs the watcher's round.
  void deposer_lien(const std::string& lien) { std::ofstream(dossier.chemin() / "lien-entrant") << lien; }

  vartel::essais::DossierTemporaire dossier;
  vartel::essais::Environnement env;
  vartel::essais::CoffreMemoire coffre;
  vartel::test::ServeurCompte serveur;
};

// --- short code ---

TEST_F(Connexion, CodeCourtConfirmeApresQuelquesAttentes) {
  serveur.imposer_code_court("K7/P 2");
  lancer_connexion_par_code(std::nullopt);
  ASSERT_TRUE(attendre([] { return code_court().has_value(); }));
  EXPECT_EQ(code_court(), "K7/P 2");
  EXPECT_EQ(adresse_connexion(), serveur.url_base() + "/appareil");
  // The code is shown before the address goes to the browser.
  EXPECT_TRUE(attendre([&] { return adresse_ouverte() == serveur.url_base() + "/appareil"; })) << adresse_ouverte();
  // 202 while the user has not confirmed; the code travels as one escaped path segment.
  ASSERT_TRUE(serveur.attendre_requetes("/auth/code/K7/P 2", 3, std::chrono::seconds(5)));
  EXPECT_TRUE(connexion_en_cours());
  for (const auto& r : serveur.requetes()) {
    if (r.chemin == "/auth/code/K7/P 2") {
      // cible is the target as sent, chemin its decoded form. Only the first can show that the
      // slash inside the code was escaped and did not cut the path into one more segment.
      EXPECT_EQ(r.cible, "/auth/code/K7%2FP%202");
    }
  }
  ASSERT_TRUE(serveur.confirmer_code("K7/P 2", "lea@exemple.fr"));
  ASSERT_TRUE(attendre([] { return statut_session() == StatutSession(statut::Connecte{"lea@exemple.fr"}); }));
  // Signed in and finished are two separate waits: the checks that the code and the address are
  // gone come only once the run itself is over.
  ASSERT_TRUE(attendre([&] { return a_fini(); }));
  auto jeton = jeton_acces();
  ASSERT_TRUE(jeton);
  EXPECT_TRUE(serveur.jeton_valide(*jeton));
  EXPECT_EQ(coffre.secret(), jeton);
  EXPECT_EQ(lire_compte_disque(dossier.chemin()), "lea@exemple.fr");
  EXPECT_EQ(code_court(), std::nullopt);
  EXPECT_EQ(adresse_connexion(), std::nullopt);
  EXPECT_EQ(erreur_connexion(), std::nullopt);
}

TEST_F(Connexion, CodeCourtExpireOuEnPanne) {
  struct Cas {
    const char* nom;
    std::function<void(vartel::test::ServeurCompte&)> pendant;  // once the code is shown
    std::string erreur;
  };
  const Cas cas[] = {
      {"410", [](auto& s) { s.expirer_codes(); }, "code expiré : recommence la connexion"},
      {"panne", [](auto& s) { s.scripter("/auth/code/C0DE", {503, "en maintenance"}); },
       "interrogation refusée (503) : en maintenance"},
      {"coupure", [](auto& s) { s.scripter("/auth/code/C0DE", {0, "", {}, true}); }, "service injoignable : "},
  };
  for (const auto& c : cas) {
    serveur.imposer_code_court("C0DE");
    lancer_connexion_par_code(std::nullopt);
    ASSERT_TRUE(attendre([] { return code_court().has_value(); })) << c.nom;
    // The failure is set up only after the code is shown, so it strikes the polling and not the
    // first request, which has a test of its own below.
    c.pendant(serveur);
    // The run must be over before the next case, because a start made while another run is going
    // is ignored.
    ASSERT_TRUE(attendre([&] { return a_fini(); })) << c.nom;
    ASSERT_TRUE(erreur_connexion()) << c.nom;
    // rfind from position 0 tests for a prefix. The "coupure" case gives only the start of its
    // message, since the transport's own words follow the colon.
    EXPECT_EQ(erreur_connexion()->rfind(c.erreur, 0), 0u) << c.nom << " : " << *erreur_connexion();
    EXPECT_EQ(code_court(), std::nullopt);
    EXPECT_EQ(statut_session(), StatutSession(statut::Deconnecte{}));
  }
}

TEST_F(Connexion, CodeCourtAttenteAuDelaDeLaLimite) {
  // Replaces the limits from SetUp before the run starts. With 50 ms between polls and a limit of
  // 400 ms, about eight polls fit before the run gives up, and nobody confirms the code.
  regler_code_court({std::chrono::milliseconds(50), std::chrono::milliseconds(400)});
  lancer_connexion_par_code(std::nullopt);
  ASSERT_TRUE(attendre([] { return code_court().has_value(); }));
  ASSERT_TRUE(attendre([&] { return a_fini(); }));
  EXPECT_EQ(erreur_connexion(), "code expiré : recommence la connexion");
  // One request for the code and at least two polls: the run really waited and did not give up at
  // its first unconfirmed answer.
  EXPECT_GE(serveur.requetes().size(), 3u);
}

TEST_F(Connexion, CodeCourtRefusAvantTouteAttente) {
  struct Cas {
    EchecScripte reponse;
    std::string erreur;
  };
  // The rows follow the order in which a reply can fail: the status, then the JSON, then a blank
  // code, then the address. Each has its own message, so a check that lets its case through shows
  // up as another row's text or as no error.
  const Cas cas[] = {
      {{500, "panne"}, "code court refusé (500) : panne"},
      {{200, R"({"code":"X"})"}, "réponse du code court illisible : struct ReponseCode : champ url manquant"},
      {{200, R"({"code":"  ","url":"https://s.fr/a"})"}, "le service n'a pas rendu de code"},
      {{200, R"({"code":"X","url":"http://vartel.fr/a"})"}, "le service a rendu une adresse refusée"},
  };
  for (const auto& c : cas) {
    serveur.scripter("/auth/code", c.reponse);
    lancer_connexion_par_code(std::nullopt);
    ASSERT_TRUE(attendre([&] { return a_fini() && erreur_connexion().has_value(); })) << c.erreur;
    EXPECT_EQ(erreur_connexion(), c.erreur);
    EXPECT_EQ(code_court(), std::nullopt);
  }
  // Two of the replies do carry an address, yet neither is handed over: the first comes with a
  // blank code, and the second is itself refused.
  EXPECT_FALSE(fs::exists(depot()));
}

TEST_F(Connexion, AnnulationPendantUneInterrogationResteSilencieuse) {
  serveur.imposer_code_court("ANCIEN");
  lancer_connexion_par_code(std::nullopt);
  ASSERT_TRUE(attendre([] { return code_court() == "ANCIEN"; }));
  // The next poll hangs, then fails: the user cancels and starts again meanwhile.
  serveur.scripter("/auth/code/ANCIEN", {500, "trop tard", std::chrono::milliseconds(600)});
  ASSERT_TRUE(serveur.attendre_requetes("/auth/code/ANCIEN", 1, std::chrono::seconds(5)));
  // The cancel takes effect on the calling thread, without waiting for the run's thread to notice,
  // so the two checks below need no wait.
  annuler_connexion();
  EXPECT_EQ(code_court(), std::nullopt);
  EXPECT_FALSE(connexion_en_cours());
  serveur.imposer_code_court("NOUVEAU");
  lancer_connexion_par_code(std::nullopt);
  ASSERT_TRUE(attendre([] { return code_court() == "NOUVEAU"; }));
  // The old run's failure lands after the cancel: once it is back, and the new run has polled
  // twice since, there is no error and the new run's code stays.
  ASSERT_TRUE(serveur.attendre_reponses("/auth/code/ANCIEN", 1, std::chrono::seconds(10)))
      << "l'échec scripté n'est pas revenu";
  // Counted from here, because polls made before the old failure came back prove nothing. If four
  // were made so far, the test waits for the sixth.
  const std::size_t polls = serveur.nombre_requetes("/auth/code/NOUVEAU");
  ASSERT_TRUE(serveur.attendre_requetes("/auth/code/NOUVEAU", polls + 2, std::chrono::seconds(10)))
      << "la nouvelle course n'interroge plus";
  EXPECT_EQ(erreur_connexion(), std::nullopt);
  EXPECT_EQ(code_court(), "NOUVEAU");
  EXPECT_TRUE(connexion_en_cours());
  // Confirming the old code signs no one in: that run has stopped polling, while the new one
  // goes on.
  serveur.confirmer_code("ANCIEN", "vieux@exemple.fr");
  // Both counts are taken after the old code is confirmed. Three more polls of the new run take
  // about 150 ms, time enough for the old run to show itself if it were still polling every 50 ms.
  const std::size_t anciens = serveur.nombre_requetes("/auth/code/ANCIEN");
  const std::size_t nouveaux = serveur.nombre_requetes("/auth/code/NOUVEAU");
  ASSERT_TRUE(serveur.attendre_requetes("/auth/code/NOUVEAU", nouveaux + 3, std::chrono::seconds(10)))
      << "la nouvelle course n'interroge plus";
  EXPECT_EQ(serveur.nombre_requetes("/auth/code/ANCIEN"), anciens);
  EXPECT_EQ(statut_session(), StatutSession(statut::Deconnecte{}));
}

TEST_F(Connexion, UnSeulCodeCourtALaFois) {
  lancer_connexion_par_code(std::nullopt);
  lancer_connexion_par_code(std::nullopt);
  ASSERT_TRUE(attendre([] { return code_court().has_value(); }));
  // The run polls its code: whatever a second run would have asked has been asked by then.
  ASSERT_TRUE(serveur.attendre_requetes("/auth/code/" + *code_court(), 2, std::chrono::seconds(10)))
      << "la course n'interroge pas son code";
  // The count is by exact path, so the polls at "/auth/code/" plus the code are left out, and a
  // second run would make it two.
  EXPECT_EQ(serveur.nombre_requetes("/auth/code"), 1u);
}

// --- browser and return link ---

TEST_F(Connexion, RetourDuNavigateurEchangeLeCode) {
  // With the scheme in place, commencer_connexion goes through the browser; with false it falls
  // back to the short code, as SansSchemaLaConnexionPasseParLeCode checks.
  poser_schema(true);
  commencer_connexion(kMethodeEmail, std::nullopt);
  ASSERT_TRUE(attendre([&] { return fs::exists(depot()); }));
  const std::string page = adresse_ouverte();
  EXPECT_EQ(page.rfind(serveur.url_base() + "/auth/start?challenge=", 0), 0u) << page;
  EXPECT_NE(page.find("&redirect=vartel%3A%2F%2Fauth"), std::string::npos);
  EXPECT_TRUE(connexion_en_cours());
  // Plays the user's approval in the browser: the code it returns is bound to the challenge found
  // in the page's address, so only this sign-in's verifier can exchange it.
  auto code = serveur.approuver(page, "max@exemple.fr");
  ASSERT_TRUE(code);
  // The blanks and the newline around the link are deliberate: the reader must trim them before it
  // looks at the scheme.
  deposer_lien("  vartel://auth?code=" + *code + "\n");
  // One round of the watcher, run on this thread. The exchange with the service is over when it
  // returns, which is why the checks below do not wait.
  tour_lien_entrant(dossier.chemin());
  EXPECT_FALSE(fs::exists(dossier.chemin() / "lien-entrant"));
  EXPECT_EQ(statut_session(), StatutSession(statut::Connecte{"max@exemple.fr"}));
  EXPECT_FALSE(connexion_en_cours());
  EXPECT_TRUE(serveur.jeton_valide(*jeton_acces()));
  // The same code again, in a new sign-in: usable once only.
  const auto jeton = jeton_acces();
  // A sign-in must be pending again, or the link would be turned down for want of one and the code
  // would never reach the service.
  commencer_connexion(kMethodeEmail, std::nullopt);
  deposer_lien("vartel://auth?code=" + *code);
  testing::internal::CaptureStderr();
  tour_lien_entrant(dossier.chemin());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "retour de connexion ignore : le service refuse (400) : {\"error\":\"code inconnu ou déjà utilisé\"}\n");
  // A refused return leaves the session already open as it was.
  EXPECT_EQ(jeton_acces(), jeton);
}

TEST_F(Connexion, RetoursRefusesNeConnectentPas) {
  poser_schema(true);
  commencer_connexion(kMethodeGoogle, std::nullopt);
  ASSERT_TRUE(attendre([&] { return fs::exists(depot()); }));
  const std::string page = adresse_ouverte();
  EXPECT_NE(page.find("/auth/google/start?challenge="), std::string::npos);
  // A code bound to another challenge, then codes past their expiry, then one used already.
  auto autre_defi = serveur.approuver(serveur.url_base() + "/auth/start?challenge=" +
                                          vartel::test::defi_pkce(std::string(43, 'a')),
                                      "a@exemple.fr");
  // This code and the next are bound to the right challenge and still valid here. They go bad only
  // when the first row of the table makes every code expire.
  auto code_utilise = serveur.approuver(page, "a@exemple.fr");
  auto expire = serveur.approuver(page, "a@exemple.fr");
  struct Cas {
    std::string lien;
    std::string trace;
    bool expirer_ensuite = false;
  };
  // The order of the rows matters. The first fails on its verifier while its code is still valid,
  // then expires all the codes. The next two meet that expiry. The fourth presents the third's
  // code again and gets another answer, because the service used the code up on the failed try.
  // The last two are addresses that are not the return link.
  const Cas cas[] = {
      {"vartel://auth?code=" + *autre_defi, "le service refuse (400) : {\"error\":\"vérificateur refusé\"}", true},
      {"vartel://auth?code=" + *expire, "le service refuse (400) : {\"error\":\"code expiré\"}"},
      {"vartel://auth?code=" + *code_utilise, "le service refuse (400) : {\"error\":\"code expiré\"}"},
      {"vartel://auth?code=" + *code_utilise, "le service refuse (400) : {\"error\":\"code inconnu ou déjà utilisé\"}"},
      {"vartel://ailleurs?code=abc", "adresse de retour étrangère"},
      {"https://vartel.fr/auth?code=abc", "adresse de retour étrangère"},
  };
  for (const auto& c : cas) {
    deposer_lien(c.lien);
    testing::internal::CaptureStderr();
    tour_lien_entrant(dossier.chemin());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "retour de connexion ignore : " + c.trace + "\n") << c.lien;
    EXPECT_EQ(statut_session(), StatutSession(statut::Deconnecte{}));
    // A failed return leaves the sign-in pending and shows nothing.
    EXPECT_TRUE(connexion_en_cours());
    EXPECT_EQ(erreur_connexion(), std::nullopt);
    // Only after the checks of the first row: expiring the codes earlier would hide the refused
    // verifier behind "code expiré".
    if (c.expirer_ensuite) serveur.expirer_codes();
  }
  // With nothing pending, a link of the right form is turned down too, and the trace gives that
  // reason whatever its code.
  annuler_connexion();
  deposer_lien("vartel://auth?code=abc");
  testing::internal::CaptureStderr();
  tour_lien_entrant(dossier.chemin());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "retour de connexion ignore : aucune connexion en cours dans cette instance\n");
}

// What another program leaves at "lien-entrant" is set aside at once, never waited on or
// read through, and the next link still gets through.
TEST_F(Connexion, LienEntrantHostileMisDeCoteEtLeSuivantPasse) {
  vartel::essais::DossierTemporaire dehors;
  const fs::path fichier = dossier.chemin() / "lien-entrant";
  // The link given to these cases is a foreign one: had it been read, the trace would say "adresse
  // de retour étrangère" instead of "illisible", so the two messages show which path was taken.
  for (const auto& cas : vartel::essais::cas_fichiers_hostiles("vartel://ailleurs?code=abc", 4096, dehors.chemin())) {
    cas.poser(fichier);
    testing::internal::CaptureStderr();
    tour_lien_entrant(dossier.chemin());
    const std::string dit = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dit.rfind("lien-entrant illisible, gardé sous ", 0), 0u) << cas.nom << " : " << dit;
    EXPECT_TRUE(vartel::essais::mis_de_cote(fichier)) << cas.nom;
    // Cleared so that the next case cannot pass on this one's copy. remove_all also copes with a
    // directory.
    fs::remove_all(dossier.chemin() / "lien-entrant.illisible");
    deposer_lien("vartel://ailleurs?code=abc");
    testing::internal::CaptureStderr();
    tour_lien_entrant(dossier.chemin());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "retour de connexion ignore : adresse de retour étrangère\n")
        << cas.nom;
  }
}

TEST_F(Connexion, InvitationAnnuleLeCodeCourtEtPorteLInvitation) {
  lancer_connexion_par_code(std::nullopt);
  ASSERT_TRUE(attendre([] { return code_court().has_value(); }));
  // the short code's address, handed over after the code is shown, must not land after the removal
  ASSERT_TRUE(attendre([&] { return fs::exists(depot()); }));
  poser_schema(true);
  // Removed so that the next time the file appears, it holds the address of the browser sign-in
  // started by the invitation.
  fs::remove(depot());
  deposer_lien("vartel://invite?token=" + kInvitation);
  tour_lien_entrant(dossier.chemin());
  // No wait here: the round itself cancels the short code run before it returns.
  EXPECT_EQ(code_court(), std::nullopt);
  ASSERT_TRUE(attendre([&] { return fs::exists(depot()); }));
  EXPECT_NE(adresse_ouverte().find("&redirect=vartel%3A%2F%2Fauth&invite=" + kInvitation), std::string::npos);
  serveur.approuver(adresse_ouverte(), "x@exemple.fr");
  // The service learns of the invitation from the page's address alone, so approving that page is
  // enough and the code it returns is not needed.
  EXPECT_EQ(serveur.derniere_invitation(), kInvitation);
}

TEST_F(Connexion, SansSchemaLaConnexionPasseParLeCode) {
  // Without the scheme a return link could not come back to the program, so the browser road is
  // not taken even though a method was asked for.
  poser_schema(false);
  commencer_connexion(kMethodeEmail, kInvitation);
  ASSERT_TRUE(attendre([] { return code_court().has_value(); }));
  // The stand-in's address has no query yet: the invitation opens one.
  EXPECT_EQ(adresse_connexion(), serveur.url_base() + "/appareil?invite=" + kInvitation);
}

// --- session, vault and sign-out ---

TEST_F(Connexion, DeconnexionRevoqueLeJeton) {
  // The token comes straight from the service, so the test needs no sign-in road, yet the service
  // knows it and can revoke it.
  const std::string jeton = serveur.emettre_jeton("lea@exemple.fr");
  ASSERT_TRUE(ouvrir_session(jeton, "lea@exemple.fr").ok());
  EXPECT_EQ(coffre.secret(), jeton);
  EXPECT_TRUE(fs::exists(dossier.chemin() / "compte.json"));
  // The whole content is compared: the address is there and nothing else, so the token is kept in
  // the vault and not in this file.
  EXPECT_EQ(contenu(dossier.chemin() / "compte.json"), R"({"email":"lea@exemple.fr"})");
  fermer_session();
  EXPECT_EQ(statut_session(), StatutSession(statut::Deconnecte{}));
  EXPECT_EQ(coffre.secret(), std::nullopt);
  EXPECT_FALSE(fs::exists(dossier.chemin() / "compte.json"));
  // The local traces were gone as soon as fermer_session returned; the revocation is waited for,
  // as the service may hear of it later. Its arrival is not yet its effect, hence the second wait.
  ASSERT_TRUE(serveur.attendre_requetes("/auth/logout", 1, std::chrono::seconds(5)));
  ASSERT_TRUE(attendre([&] { return !serveur.jeton_valide(jeton); }));
  // Asking again with the same token gets 401, which shows that the service itself no longer
  // accepts it.
  auto encore = poster(serveur.url_base() + "/auth/logout", jeton, "", std::chrono::seconds(5));
  ASSERT_FALSE(encore.ok());
  EXPECT_EQ(encore.erreur().statut, 401);
}

// The tray shows the session while the window sleeps hidden: opening and closing it wake
// the window's loop.
TEST_F(Connexion, OuvrirEtFermerLaSessionReveillentLaFenetre) {
  // The counter is atomic because a wake-up may come from a thread other than the test's.
  struct Compteur final : vartel::Repeindre {
    std::atomic<int> fois{0};
    void demander() override { ++fois; }
  };
  auto reveil = std::make_shared<Compteur>();
  vartel::poser_reveil_fenetre(reveil);
  ASSERT_TRUE(ouvrir_session(serveur.emettre_jeton("lea@exemple.fr"), "lea@exemple.fr").ok());
  // Taken as a baseline, because opening may wake the window more than once. The test asks for at
  // least one wake-up from each of the two calls, not for an exact count.
  const int apres_ouverture = reveil->fois;
  EXPECT_GE(apres_ouverture, 1);
  fermer_session();
  EXPECT_GT(reveil->fois, apres_ouverture);
  // The waker is shared by the process, so it is removed before later tests open sessions of their
  // own.
  vartel::poser_reveil_fenetre(nullptr);
}

TEST_F(Connexion, DeconnexionSansJetonEffaceToutDeMeme) {
  // Written straight into the vault without loading the session again: a secret is stored, but the
  // session in memory has no token to revoke.
  coffre.etat->secret = "reste";
  ASSERT_TRUE(ecrire_compte_disque(dossier.chemin(), "vieux@exemple.fr").ok());
  fermer_session();
  EXPECT_EQ(coffre.secret(), std::nullopt);
  EXPECT_FALSE(fs::exists(dossier.chemin() / "compte.json"));
  // A sign-out with a token after it revokes that token: its request is the only one.
  const std::string jeton = serveur.emettre_jeton("lea@exemple.fr");
  ASSERT_TRUE(ouvrir_session(jeton, "lea@exemple.fr").ok());
  fermer_session();
  ASSERT_TRUE(serveur.attendre_reponses("/auth/logout", 1, std::chrono::seconds(10))) << "pas de révocation";
  // A request from the earlier sign-out, which had no token, would make this two. The loop then
  // checks that the one request carries the right token.
  ASSERT_EQ(serveur.nombre_requetes("/auth/logout"), 1u);
  for (const auto& r : serveur.requetes())
    if (r.chemin == "/auth/logout") EXPECT_EQ(r.autorisation, "Bearer " + jeton);
}

TEST_F(Connexion, SansCoffreLaSessionVitEnMemoireSeulement) {
  coffre.etat->disponible = false;
  ASSERT_TRUE(ecrire_compte_disque(dossier.chemin(), "ancien@exemple.fr").ok());
  testing::internal::CaptureStderr();
  // Opening succeeds even when the vault cannot keep the token: the session then lives as long as
  // the process, and the reason goes to the error output.
  ASSERT_TRUE(ouvrir_session("jeton-memoire", "lea@exemple.fr").ok());
  auto trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace.rfind("session non gardee : coffre absent (", 0), 0u) << trace;
  EXPECT_EQ(statut_session(), StatutSession(statut::ConnecteNonGarde{"lea@exemple.fr"}));
  EXPECT_EQ(jeton_acces(), "jeton-memoire");
  EXPECT_EQ(coffre.etat->ecritures, 0);
  // The address on disk goes with a token kept in the vault. This session is not kept, so the
  // earlier address is left alone.
  EXPECT_EQ(lire_compte_disque(dossier.chemin()), "ancien@exemple.fr");
}

// While the vault stores the token, the session says the vault has not answered (the tray
// then says nothing of it being kept); once stored, kept, and the wait is over.
TEST_F(Connexion, PendantLEcritureDuCoffreLaReponseEstAttendue) {
  std::vector<bool> en_attente;
  // Runs in the middle of ouvrir_session, just before the token is stored. One value is noted per
  // store, so comparing with a single true also checks that the vault was written once.
  coffre.etat->avant_rangement = [&] { en_attente.push_back(coffre_en_attente()); };
  ASSERT_TRUE(ouvrir_session("jeton-lent", "lea@exemple.fr").ok());
  // The hook holds a local vector by reference, so it is removed while that vector still exists,
  // and before the second opening.
  coffre.etat->avant_rangement = nullptr;
  EXPECT_EQ(en_attente, std::vector<bool>{true});
  EXPECT_FALSE(coffre_en_attente());
  EXPECT_EQ(statut_session(), StatutSession(statut::Connecte{"lea@exemple.fr"}));
  // No vault: the answer is in as well, "not kept".
  coffre.etat->disponible = false;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ouvrir_session("jeton-memoire", "lea@exemple.fr").ok());
  (void)testing::internal::GetCapturedStderr();
  EXPECT_FALSE(coffre_en_attente());
  EXPECT_EQ(statut_session(), StatutSession(statut::ConnecteNonGarde{"lea@exemple.fr"}));
}

TEST_F(Connexion, DeuxConnexionsProchesLaissentLeJetonGarde) {
  // Repeated because the two openings overlap differently each time. The danger is one thread's
  // token ending up in memory and the other's in the vault.
  for (int tour = 0; tour < 20; ++tour) {
    std::thread a([] { (void)ouvrir_session("jeton-a", "a@exemple.fr"); });
    std::thread b([] { (void)ouvrir_session("jeton-b", "b@exemple.fr"); });
    a.join();
    b.join();
    // courant is a copy, and what verrou_session() returns is let go at the end of this statement,
    // before the vault and the status are read.
    auto courant = verrou_session().etat.jeton;
    ASSERT_TRUE(courant);
    // Whatever won, the vault holds the token the status calls kept.
    EXPECT_EQ(coffre.secret(), courant) << tour;
    EXPECT_TRUE(std::holds_alternative<statut::Connecte>(statut_session())) << tour;
  }
}

TEST_F(Connexion, ChargementAuDemarrage) {
  struct Cas {
    std::optional<std::string> secret;
    std::optional<std::string> compte_json;
    StatutSession attendu;
  };
  // An unknown field is skipped. A repeated key makes the file unusable, and a blank address
  // counts as none; both cost the address but not the session. The secret alone decides whether
  // one is signed in: a blank secret means signed out, even with a good address on disk.
  const Cas cas[] = {
      {"jeton-garde", R"({"email":"lea@exemple.fr","nom":"Léa"})", statut::Connecte{"lea@exemple.fr"}},
      {"jeton-garde", R"({"email":"a@b.fr","email":"c@d.fr"})", statut::Connecte{std::nullopt}},
      {"jeton-garde", R"({"email":"   "})", statut::Connecte{std::nullopt}},
      {"jeton-garde", std::nullopt, statut::Connecte{std::nullopt}},
      {" \t ", R"({"email":"lea@exemple.fr"})", statut::Deconnecte{}},
      {std::nullopt, std::nullopt, statut::Deconnecte{}},
  };
  for (const auto& c : cas) {
    coffre.etat->secret = c.secret;
    // Without this, a row that has no file would read the one left by the row before it.
    fs::remove(dossier.chemin() / "compte.json");
    if (c.compte_json) std::ofstream(dossier.chemin() / "compte.json") << *c.compte_json;
    charger_session(dossier.chemin());
    EXPECT_EQ(statut_session(), c.attendu) << c.secret.value_or("(aucun)");
    if (c.secret && std::holds_alternative<statut::Connecte>(c.attendu)) {
      EXPECT_EQ(jeton_acces(), *c.secret);
    }
  }
  // Whatever is left at "compte.json": the session loads without its address, at once, and
  // the thing is kept aside.
  vartel::essais::DossierTemporaire dehors;
  // The token is good in all these cases, so only the state of the account file can change the
  // result.
  coffre.etat->secret = "jeton-garde";
  for (const auto& cas :
       vartel::essais::cas_fichiers_hostiles(R"({"email":"lea@exemple.fr"})", 4096, dehors.chemin())) {
    fs::remove_all(dossier.chemin() / "compte.json");
    fs::remove_all(dossier.chemin() / "compte.json.illisible");
    cas.poser(dossier.chemin() / "compte.json");
    charger_session(dossier.chemin());
    EXPECT_EQ(statut_session(), StatutSession(statut::Connecte{std::nullopt})) << cas.nom;
    EXPECT_TRUE(vartel::essais::mis_de_cote(dossier.chemin() / "compte.json")) << cas.nom;
  }
  // No session and no usable vault: nothing kept, and the status says so once signed in.
  coffre.etat->disponible = false;
  // The vault still holds its secret but cannot be read, and that must not count as a kept
  // session.
  charger_session(dossier.chemin());
  EXPECT_FALSE(verrou_session().etat.gardee);
}

// --- web-space link ---

class Espace : public Connexion {
 protected:
  void SetUp() override {
    Connexion::SetUp();
    // A stand-in xdg-open first in PATH: it writes the address it was given.
    fs::create_directories(dossier.chemin() / "bin");
    const fs::path script = dossier.chemin() / "bin" / "xdg-open";
    // printf with '%s' adds no newline, so the file can be compared with the address exactly, and
    // the address is not taken as a format. Each run overwrites the last.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << ouvert().string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // Put in front rather than in place of PATH, so that other programs are still found.
    env.poser("PATH", (dossier.chemin() / "bin").string() + ":" + std::getenv("PATH"));
  }
  fs::path ouvert() const { return dossier.chemin() / "ouvert.txt"; }
};

TEST_F(Espace, LienAUsageUniqueAvecLeVerificateurEnFragment) {
  ASSERT_TRUE(ouvrir_session(serveur.emettre_jeton("lea@exemple.fr"), "lea@exemple.fr").ok());
  ouvrir_espace();
  // Read without waiting: ouvrir_espace comes back only after the script has written the address.
  const std::string adresse = contenu(ouvert());
  const std::string debut = serveur.url_base() + "/espace?lien=";
  ASSERT_EQ(adresse.rfind(debut, 0), 0u) << adresse;
  auto diese = adresse.find("#v=");
  ASSERT_NE(diese, std::string::npos);
  // Skips the three characters of "#v=". A browser does not send the part after # to the server,
  // so the verifier stays on the user's side.
  const std::string verificateur = adresse.substr(diese + 3);
  EXPECT_EQ(verificateur.size(), 43u);
  // The service got the challenge of that verifier, never the verifier.
  auto requetes = serveur.requetes();
  ASSERT_FALSE(requetes.empty());
  EXPECT_EQ(requetes.back().chemin, "/auth/lien-espace");
  EXPECT_EQ(requetes.back().corps, R"({"challenge":")" + vartel::test::defi_pkce(verificateur) + "\"}");
  // The sign-in's address file is not used for this link, which goes through xdg-open.
  EXPECT_FALSE(fs::exists(depot()));
}

TEST_F(Espace, RepliSurLaPageMoi) {
  struct Cas {
    const char* nom;
    bool connecte;
    std::optional<EchecScripte> reponse;
  };
  // Signed out, refused, an address of the wrong type, none at all, then one that is not accepted:
  // each ends on the same fallback page, with nothing shown to the user as an error.
  const Cas cas[] = {{"deconnecte", false, std::nullopt},
                     {"refus_401", true, EchecScripte{401, "{}"}},
                     {"url_nombre", true, EchecScripte{200, R"({"url":12})"}},
                     {"url_absente", true, EchecScripte{200, R"({"lien":"x"})"}},
                     {"url_non_sure", true, EchecScripte{200, R"({"url":"http://ailleurs.fr/e"})"}}};
  for (const auto& c : cas) {
    fermer_session();
    if (c.connecte) {
      ASSERT_TRUE(ouvrir_session(serveur.emettre_jeton("a@exemple.fr"), "a@exemple.fr").ok());
    }
    if (c.reponse) serveur.scripter("/auth/lien-espace", *c.reponse);
    // Counted after the session is opened, so the difference is due to ouvrir_espace alone: one
    // request when signed in, with no retry after a bad reply, and none when signed out.
    const auto avant = serveur.nombre_requetes("/auth/lien-espace");
    ouvrir_espace();
    EXPECT_EQ(contenu(ouvert()), adresse_espace_repli()) << c.nom;
    EXPECT_EQ(serveur.nombre_requetes("/auth/lien-espace"), avant + (c.connecte ? 1 : 0)) << c.nom;
  }
}

}  // namespace
