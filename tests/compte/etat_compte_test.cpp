/*
 * Plays the part of the account screen: a test sets fields or starts a load or an action on
 * `etat`, lets it run, then compares the fields with the expected outcome. Replies come from
 * background work and take effect in appliquer_messages, so a test has to go through pomper before
 * it reads a result. The first test calls the input rules on a state filled by hand, and the last
 * one checks the display-name file on disk.
 */
#include <fstream>

#include "fixture_compte.h"
#include "vartel/compte/etat_compte.h"

namespace vartel::compte {
namespace {

class EtatCompteTest : public FixtureCompte {
 protected:
  // Runs the view's tick until `fini` holds (five seconds at most).
  template <class F>
  bool pomper(F fini) {
    for (int i = 0; i < 500; ++i) {
      // The tick comes before the check of `fini`, so a reply that has just arrived counts in this
      // round.
      etat.appliquer_messages(repeint);
      if (fini()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Asks for `compte` as well, because `chargement` also falls when a load fails.
  bool charge() {
    return pomper([&] { return !etat.chargement && etat.compte; });
  }
  // An action that succeeds can start a reload, as the revocation below does; waiting for the
  // reply alone would let a test read the old list.
  bool repondu() {
    return pomper([&] { return !etat.reponse_action && !etat.chargement; });
  }
  EtatCompte etat;
};

TEST_F(EtatCompteTest, RèglesDesSaisies) {
  etat.compte = Compte{"Camille", "c@x", true, true, {}};
  // Forty characters in 41 bytes: accepted, while the same text plus "b" is too long, so the limit
  // counts characters and not bytes.
  const std::string quarante = "é" + std::string(39, 'a');
  struct Cas {
    std::string nom;
    bool enregistrable;
    bool trop_long;
  };
  // Blank text can't be saved, nor can " Camille ", which is the present name once its outer
  // spaces are gone.
  const Cas noms[] = {{quarante, true, false}, {quarante + "b", false, true}, {"   ", false, false},
                      {" Camille ", false, false}, {"Camille D", true, false}};
  for (const auto& c : noms) {
    etat.nom_saisi = c.nom;
    EXPECT_EQ(nom_enregistrable(etat), c.enregistrable) << c.nom;
    EXPECT_EQ(nom_trop_long(etat), c.trop_long) << c.nom;
  }
  etat.email_saisi = " sans-arobase ";
  EXPECT_FALSE(email_envoyable(etat));
  etat.email_saisi = " a@b ";
  EXPECT_TRUE(email_envoyable(etat));

  etat.nouveau_mot_de_passe = "123456789";
  EXPECT_FALSE(mot_de_passe_enregistrable(etat));
  // Ten characters in eleven bytes. The same text passes below once a current password is typed,
  // or once the account has no password to ask for.
  etat.nouveau_mot_de_passe = "12345678é0";
  EXPECT_FALSE(mot_de_passe_enregistrable(etat));  // a password exists and the current one is empty
  etat.mot_de_passe_actuel = "x";
  EXPECT_TRUE(mot_de_passe_enregistrable(etat));
  etat.compte->motDePasse = false;
  etat.mot_de_passe_actuel.clear();
  EXPECT_TRUE(mot_de_passe_enregistrable(etat));

  for (const char* mot : {"supprimer", "  SUPPRIMER  ", "Supprimer"}) {
    etat.confirmation = mot;
    EXPECT_TRUE(suppression_confirmee(etat)) << mot;
  }
  etat.confirmation = "supprime";
  EXPECT_FALSE(suppression_confirmee(etat));

  // Two entries of one provider count as a single way in; google and github together leave another
  // one.
  Compte deux{"A", "a@x", false, false, {{"google", "a"}, {"google", "b"}}};
  EXPECT_TRUE(seul_moyen_de_connexion(deux, deux.connexions[0]));
  deux.motDePasse = true;  // a password whose address is not verified is no way in yet
  EXPECT_TRUE(seul_moyen_de_connexion(deux, deux.connexions[1]));
  deux.emailVerifie = true;
  EXPECT_FALSE(seul_moyen_de_connexion(deux, deux.connexions[1]));
  Compte mixte{"A", "a@x", false, false, {{"google", "a"}, {"github", "b"}}};
  EXPECT_FALSE(seul_moyen_de_connexion(mixte, mixte.connexions[0]));
  EXPECT_FALSE(peut_revoquer(etat, Appareil{std::nullopt, "2026", {}, {}, {}}));
  EXPECT_TRUE(peut_revoquer(etat, Appareil{"session:web", "2026", {}, {}, {}}));
}

TEST_F(EtatCompteTest, ChargementPuisRevocationRechargeLaListe) {
  etat.suivre_jeton(repeint);
  // Raised before suivre_jeton returns, so charge() can't take the state before the load for a
  // finished one.
  ASSERT_TRUE(etat.chargement);
  ASSERT_TRUE(charge());
  EXPECT_EQ(etat.jeton, "jeton-camille");
  EXPECT_EQ(etat.nom_saisi, "Camille");
  ASSERT_TRUE(etat.moi);
  ASSERT_EQ(etat.moi->appareils.size(), 2u);
  EXPECT_EQ(etat_->noms.back(), std::pair(std::optional<std::string>("Camille"),
                                          std::optional<std::string>("camille@exemple.fr")));
  EXPECT_GE(repeint->fois.load(), 1);

  // A copy, because the reload after the revocation brings a new list into `etat.moi`; the lambda
  // keeps its own copy for the action.
  const Appareil web = etat.moi->appareils[1];
  etat.lancer_action(SectionCompte::Appareils, [web](const ClientCompte& c) { return revoquer_appareil(c, web); },
                     repeint);
  EXPECT_TRUE(etat.action_en_attente());
  ASSERT_TRUE(repondu());
  EXPECT_EQ(etat.resultats[SectionCompte::Appareils],
            (ResultatAction{"Navigateur révoqué. Il devra se reconnecter.", false}));
  ASSERT_TRUE(etat.moi);
  EXPECT_EQ(etat.moi->appareils.size(), 1u);
  const auto ligne = ligne_resultat(etat, SectionCompte::Appareils, true);
  ASSERT_TRUE(ligne);
  EXPECT_EQ(ligne->texte, "✔ Navigateur révoqué. Il devra se reconnecter.");
  EXPECT_EQ(ligne->couleur, (Couleur{76, 189, 139}));
}

TEST_F(EtatCompteTest, MessagesAppliques) {
  etat.suivre_jeton(repeint);
  ASSERT_TRUE(charge());
  // Three inner spaces are sent and one comes back: the typed field is replaced by the name as
  // recorded.
  etat.nom_saisi = "  Camille   Martin ";
  etat.lancer_action(SectionCompte::Profil, [](const ClientCompte& c) { return changer_nom(c, "Camille   Martin"); },
                     repeint);
  ASSERT_TRUE(repondu());
  EXPECT_EQ(etat.nom_saisi, "Camille Martin");
  EXPECT_EQ(etat.compte->nom, "Camille Martin");
  EXPECT_EQ(etat.resultats[SectionCompte::Profil], (ResultatAction{"Nom enregistré.", false}));

  etat.edition_email = true;
  etat.email_saisi = "neuf@x.fr";
  etat.lancer_action(SectionCompte::Profil, [](const ClientCompte& c) { return changer_email(c, "neuf@x.fr"); },
                     repeint);
  ASSERT_TRUE(repondu());
  EXPECT_FALSE(etat.edition_email);
  EXPECT_TRUE(etat.email_saisi.empty());

  // A refused change leaves the form open and keeps the new password, so only the wrong part has
  // to be typed again.
  etat.edition_mot_de_passe = true;
  etat.nouveau_mot_de_passe = "nouveau-secret";
  etat.lancer_action(SectionCompte::MoyensConnexion,
                     [](const ClientCompte& c) { return changer_mot_de_passe(c, "faux", "nouveau-secret", true); },
                     repeint);
  ASSERT_TRUE(repondu());
  EXPECT_EQ(etat.resultats[SectionCompte::MoyensConnexion], (ResultatAction{"Mot de passe actuel incorrect.", true}));
  EXPECT_TRUE(etat.edition_mot_de_passe);
  EXPECT_EQ(etat.nouveau_mot_de_passe, "nouveau-secret");

  // A thread gone without a word is a network failure.
  etat.lancer_action(SectionCompte::Donnees, [](const ClientCompte&) -> MessageCompte { throw 1; }, repeint);
  ASSERT_TRUE(repondu());
  EXPECT_EQ(etat.resultats[SectionCompte::Donnees].texte, "Le service ne répond pas. Rien n'a changé, réessaie.");

  etat.lancer_action(SectionCompte::Suppression, supprimer_compte, repeint);
  // Waits for the token to go as well, since a deletion ends the session. Its message is filed
  // under Deconnexion, not Suppression, and the last pair given to the display-name service is
  // empty.
  ASSERT_TRUE(pomper([&] { return !etat.jeton && !etat.reponse_action; }));
  EXPECT_EQ(etat_->deconnexions, 1);
  EXPECT_EQ(etat.resultats[SectionCompte::Deconnexion], (ResultatAction{"Ton compte est supprimé.", false}));
  EXPECT_EQ(etat_->noms.back(), std::pair(std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_FALSE(etat.compte);
}

TEST_F(EtatCompteTest, SansSessionRienNeDemarre) {
  signer(std::nullopt);
  etat.suivre_jeton(repeint);
  EXPECT_FALSE(etat.chargement);
  // Without a token no action starts: the error is there at once, with no tick, and the server
  // sees no request.
  etat.lancer_action(SectionCompte::Donnees, [](const ClientCompte& c) { return exporter_donnees(c); }, repeint);
  EXPECT_FALSE(etat.reponse_action);
  EXPECT_EQ(etat.resultats[SectionCompte::Donnees], (ResultatAction{"Ta session a expiré. Reconnecte-toi.", true}));
  EXPECT_TRUE(serveur.requetes().empty());
}

TEST_F(EtatCompteTest, SeulLeDernierChargementCompte) {
  auto autre = test::compte_exemple("jeton-b");
  autre.compte["nom"] = "Bea";
  serveur.semer(autre);
  // The account reply to the first load is held back 300 ms, so that it comes in after the token
  // has changed.
  serveur.programmer("/v1/compte", [] {
    auto r = test::reponse_json(200, test::compte_exemple().compte);
    r.attente = std::chrono::milliseconds(300);
    return r;
  }());
  etat.suivre_jeton(repeint);
  // Without this wait the token could change before the first load had sent anything under the old
  // one.
  ASSERT_TRUE(serveur.attendre_requetes(1, std::chrono::seconds(5)));
  signer("jeton-b");
  etat.suivre_jeton(repeint);
  ASSERT_TRUE(charge());
  // 400 ms outlast the 300 ms delay: the late "Camille" reply has had time to arrive, and the next
  // tick must not let it replace "Bea".
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  etat.appliquer_messages(repeint);
  EXPECT_EQ(etat.compte->nom, "Bea");
  EXPECT_EQ(etat.nom_saisi, "Bea");
}

TEST_F(EtatCompteTest, ChargementEchoueGardeLeCompte) {
  etat.suivre_jeton(repeint);
  ASSERT_TRUE(charge());
  // Programmed after the first load has ended, so these two answers go to the second one.
  serveur.programmer("/v1/compte", test::reponse_json(500, {{"error", "maintenance"}}));
  serveur.programmer("/v1/moi", test::reponse_json(200, {{"appareils", {{{"label", "x"}}}}}));
  etat.charger(repeint);
  ASSERT_TRUE(pomper([&] { return !etat.chargement; }));
  EXPECT_EQ(etat.erreur_chargement, "Maintenance.");
  EXPECT_EQ(etat.compte->nom, "Camille");
  EXPECT_FALSE(etat.moi);  // one device without "cree_le" spoils the whole list
}

TEST(NomAffiche, FichierEcritOuRetire) {
  const essais::DossierTemporaire temporaire;
  const auto d = temporaire.chemin() / "donnees";  // made by the first write
  EXPECT_EQ(ecrire_fichier_nom_affiche(d, "Zoé \"Z\"", "z@x"), (NomAffiche{"z@x", "Zoé \"Z\""}));
  std::ifstream f(d / "nom-affiche.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), R"({"email":"z@x","nom":"Zoé \"Z\""})");
  // An empty name removes the file. The next call finds nothing left to remove and must stay
  // silent on stderr.
  EXPECT_FALSE(ecrire_fichier_nom_affiche(d, "", "z@x"));
  EXPECT_FALSE(std::filesystem::exists(d / "nom-affiche.json"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ecrire_fichier_nom_affiche(d, std::nullopt, std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(ecrire_fichier_nom_affiche(d, "Nom", std::nullopt));
}

}  // namespace
}  // namespace vartel::compte
