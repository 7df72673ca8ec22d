/*
 * Drives the account actions against the fixture's server and checks three sides of a call: the
 * message variant returned with its exact French text, the requests the server recorded, and the
 * account it still holds. Replies programmed for a path take precedence over the seeded accounts,
 * which is how refusals, redirects and delays are produced. The export tests look instead at the
 * files written under the fixture's folder. The last test reads the mastery figure, first by a
 * direct call, then through a receiver polled until it empties.
 */
#include <sys/stat.h>

#include <fstream>

#include "fixture_compte.h"
#include "vartel/compte/actions.h"
#include "vartel/compte/maitrise.h"

namespace vartel::compte {
namespace {

using nlohmann::json;
using test::reponse_json;
using test::Reponse;

// Flattens whichever alternative is held into one string. Failures get the "echec: " prefix, so
// comparing the text alone also tells a refusal from a success. An alternative added without a
// texte member fails to compile here until it gets its own branch.
std::string texte_de(const MessageCompte& m) {
  return std::visit(
      [](const auto& x) -> std::string {
        using M = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<M, message::Echec>) return "echec: " + texte_erreur_api(x.erreur);
        else if constexpr (std::is_same_v<M, message::NouveauNom>) return x.nom;
        else return x.texte;
      },
      m);
}

template <class M>
bool est(const MessageCompte& m) {
  return std::holds_alternative<M>(m);
}

using Actions = FixtureCompte;

// The steps run on one account and build on each other, so deletion has to come last: after it the
// server has no account left for this token.
TEST_F(Actions, ChaqueActionReussitAvecSonTexte) {
  const auto c = client();
  auto m = changer_nom(c, "  Camille   Durand ");
  EXPECT_TRUE(est<message::NouveauNom>(m));
  EXPECT_EQ(texte_de(m), "Camille Durand");  // the service's form of the name

  m = changer_email(c, "neuf@exemple.fr");
  EXPECT_TRUE(est<message::LienEnvoye>(m));
  EXPECT_EQ(texte_de(m), "Un lien de confirmation part vers neuf@exemple.fr. Ton adresse change quand tu l’ouvres.");

  m = changer_mot_de_passe(c, "ancien-secret", "nouveau-secret", true);
  EXPECT_TRUE(est<message::MotDePasseChange>(m));
  EXPECT_EQ(texte_de(m), "Mot de passe changé. Tes autres appareils sont déconnectés.");
  // The password is "nouveau-secret" by now, so "faux" is refused and the failure text comes back.
  m = changer_mot_de_passe(c, "faux", "encore-autre", true);
  EXPECT_EQ(texte_de(m), "echec: Mot de passe actuel incorrect.");

  // With false as the last argument there is no current password to prove; the request goes to
  // another path and carries only the new one.
  m = changer_mot_de_passe(c, "", "premier-secret", false);
  EXPECT_EQ(texte_de(m), "Mot de passe ajouté. Tu peux aussi te connecter avec ton adresse et ce mot de passe.");

  m = revoquer_appareil(c, Appareil{"session:web", "2026-10-20T18:00:00Z", {}, {}, {}});
  EXPECT_TRUE(est<message::Recharger>(m));
  EXPECT_EQ(texte_de(m), "Navigateur révoqué. Il devra se reconnecter.");
  EXPECT_EQ(serveur.appareils("jeton-camille").size(), 1u);

  m = delier_connexion(c, Connexion{"google", "camille@gmail.com"});
  EXPECT_TRUE(est<message::Recharger>(m));
  EXPECT_EQ(texte_de(m), "Google n’est plus lié à ton compte.");
  EXPECT_TRUE(serveur.compte("jeton-camille")["connexions"].empty());

  m = supprimer_compte(c);
  EXPECT_TRUE(est<message::CompteSupprime>(m));
  EXPECT_EQ(texte_de(m), "Ton compte est supprimé.");
  EXPECT_TRUE(serveur.compte("jeton-camille").is_null());

  const auto envois = serveur.requetes();
  ASSERT_FALSE(envois.empty());
  EXPECT_EQ(envois.front().methode, "PUT");
  EXPECT_EQ(envois.front().chemin, "/v1/compte/nom");
  // The name leaves with its spaces untouched. The tidy "Camille Durand" checked earlier therefore
  // comes from the reply, not from trimming on this side.
  EXPECT_EQ(envois.front().corps, R"({"nom":"  Camille   Durand "})");
  EXPECT_EQ(envois.front().entete("Authorization"), "Bearer jeton-camille");
  EXPECT_EQ(envois.front().entete("Content-Type"), "application/json");
  const auto mdp = serveur.requetes_vers("/auth/password");
  ASSERT_FALSE(mdp.empty());
  EXPECT_EQ(mdp[0].corps, R"({"current":"ancien-secret","next":"nouveau-secret"})");
  const auto revoque = serveur.requetes_vers("/v1/moi/appareils/revoquer");
  ASSERT_EQ(revoque.size(), 1u);
  // Bodies are compared as exact strings, so key order counts: cree_le precedes label, the
  // alphabetical order nlohmann::json gives its default objects.
  EXPECT_EQ(revoque[0].corps, R"({"cree_le":"2026-10-20T18:00:00Z","label":"session:web"})");
  EXPECT_EQ(serveur.requetes_vers("/auth/delete")[0].corps, R"({"confirmation":"supprimer"})");
}

TEST_F(Actions, PremierMotDePasseSurAdresseNonVerifiee) {
  // A second account under its own token, unverified and without a password, selects the other
  // wording: the password is added but serves only once the address is verified.
  auto seme = test::compte_exemple("jeton-b");
  seme.compte["emailVerifie"] = false;
  seme.compte["motDePasse"] = false;
  serveur.semer(seme);
  EXPECT_EQ(texte_de(changer_mot_de_passe(client("jeton-b"), "", "premier-secret", false)),
            "Mot de passe ajouté. Il servira dès que ton adresse sera vérifiée.");
  EXPECT_EQ(serveur.requetes_vers("/v1/compte/mot-de-passe")[0].corps, R"({"nouveau":"premier-secret"})");
}

TEST_F(Actions, ChaqueGenreDEchec) {
  Reponse muet;
  muet.coupure_immediate = true;
  // The body would be a valid success, so only the 300 ms limit set below, against this 2,000 ms
  // wait, can make the case fail.
  Reponse lent = reponse_json(200, {{"nom", "x"}});
  lent.attente = std::chrono::milliseconds(2'000);
  Reponse redirige = reponse_json(302, json::object());
  // The target is on the same server, so a client that followed the redirect would report
  // something other than the 302 expected in the table.
  redirige.entetes = {{"Location", serveur.url_base() + "/ailleurs"}};
  Reponse sans_destination = reponse_json(303, {{"nom", "x"}});
  struct Cas {
    const char* nom;
    Reponse reponse;
    std::string attendu;
  };
  // A string in error, or in error.message, is shown with a capital and a full stop: "écris un
  // nom" becomes "Écris un nom.". Any other error body falls back to the status number. A 401
  // ignores the server's text, and a 200 without nom reads like no answer at all.
  const Cas cas[] = {
      {"coupure", muet, "Le service ne répond pas. Rien n'a changé, réessaie."},
      {"401", reponse_json(401, {{"error", "jeton révoqué"}}), "Ta session a expiré. Reconnecte-toi."},
      {"error texte", reponse_json(409, {{"error", "ce nom est réservé"}}), "Ce nom est réservé."},
      {"error message", reponse_json(422, {{"error", {{"message", "écris un nom"}}}}), "Écris un nom."},
      {"autre corps", test::reponse_statut(500, "<html>panne</html>"), "Le service a refusé (500)."},
      {"error nombre", reponse_json(422, {{"error", 4}}), "Le service a refusé (422)."},
      {"redirection", redirige, "Le service a refusé (302)."},
      {"3xx sans lieu", sans_destination, "Le service a refusé (303)."},
      {"succès illisible", reponse_json(200, {{"name", "x"}}), "Le service ne répond pas. Rien n'a changé, réessaie."},
      {"attente", lent, "Le service ne répond pas. Rien n'a changé, réessaie."},
  };
  for (const auto& c : cas) {
    serveur.programmer("/v1/compte/nom", c.reponse);
    auto court = client();
    court.limite = std::chrono::milliseconds(300);
    const auto m = changer_nom(court, "Nouveau");
    // Stops before std::get, which would throw on another alternative; the row's name identifies
    // the failing case.
    ASSERT_TRUE(est<message::Echec>(m)) << c.nom;
    EXPECT_EQ(texte_erreur_api(std::get<message::Echec>(m).erreur), c.attendu) << c.nom;
  }
  // Nobody listening at all.
  ClientCompte absent{"http://127.0.0.1:1", "jeton", std::chrono::milliseconds(500)};
  EXPECT_TRUE(std::holds_alternative<erreur::Reseau>(std::get<message::Echec>(changer_nom(absent, "x")).erreur));
}

TEST_F(Actions, SuppressionRefuseeOuSessionExpiree) {
  serveur.programmer("/auth/delete", reponse_json(409, {{"error", "abonnement en cours"}}));
  EXPECT_EQ(texte_de(supprimer_compte(client())), "echec: Abonnement en cours. Ton compte n’est pas supprimé.");
  serveur.programmer("/auth/delete", reponse_json(302, json::object()));
  EXPECT_EQ(texte_de(supprimer_compte(client())), "echec: Le service a refusé (302). Ton compte n’est pas supprimé.");
  const auto expire = supprimer_compte(client("inconnu"));
  // An expired session returns the same alternative as a real deletion; here the text tells them
  // apart.
  EXPECT_TRUE(est<message::CompteSupprime>(expire));
  EXPECT_EQ(texte_de(expire), "Ta session a expiré : reconnecte-toi, puis supprime ton compte.");
}

TEST_F(Actions, FournisseurSansCaractereValideRefuseSansEnvoi) {
  // No character of this name can be kept for the path, so the call fails before anything is sent.
  const auto m = delier_connexion(client(), Connexion{"é/ü?", std::nullopt});
  ASSERT_TRUE(est<message::Echec>(m));
  EXPECT_EQ(texte_de(m), "echec: Ce moyen de connexion a un nom invalide : rien n’a été envoyé.");
  EXPECT_TRUE(serveur.requetes().empty());
  serveur.programmer("/v1/compte/connexions/google_-2", test::reponse_statut(204, ""));
  // The slash, the space and é are dropped from the path, giving google_-2, while the message
  // keeps the full name with a capital. An empty 204 counts as success.
  EXPECT_EQ(texte_de(delier_connexion(client(), Connexion{"goo/gle é_-2", std::nullopt})),
            "Goo/gle é_-2 n’est plus lié à ton compte.");
  ASSERT_EQ(serveur.requetes().size(), 1u);
  EXPECT_EQ(serveur.requetes()[0].methode, "DELETE");
}

TEST_F(Actions, ExportDansTelechargements) {
  const auto telechargements = dossier / "Téléchargements";
  const auto c = client();
  for (const char* nom : {"vartel-export.json", "vartel-export-2.json", "vartel-export-3.json"}) {
    const auto m = exporter_donnees(c);
    ASSERT_TRUE(est<message::Fait>(m)) << texte_de(m);
    EXPECT_EQ(texte_de(m), "Sauvegarde enregistrée dans " + (telechargements / nom).string() + ".");
    struct stat s {};
    ASSERT_EQ(::stat((telechargements / nom).c_str(), &s), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner
    // only.
    EXPECT_EQ(s.st_mode & 0777, 0600u);
  }
  std::ifstream lu(telechargements / "vartel-export.json");
  const json exporte = json::parse(lu);
  EXPECT_EQ(exporte["compte"]["email"], "camille@exemple.fr");
  // Nothing but the three exports is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(telechargements), {}), 3);
}

TEST_F(Actions, ExportNomPrisEtEchecs) {
  const auto d = dossier / "pris";
  std::filesystem::create_directories(d);
  std::ofstream(d / "vartel-export.json") << "ancien";
  // A directory occupies a name just as a file does, so the next free number is 3.
  std::filesystem::create_directory(d / "vartel-export-2.json");
  auto chemin = ecrire_export(d, "{}");
  ASSERT_TRUE(chemin);
  EXPECT_EQ(*chemin, d / "vartel-export-3.json");
  std::ifstream ancien(d / "vartel-export.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ancien), {}), "ancien");

  // Together with the unnumbered name, 2 and the 3 just written, this takes every name up to 999,
  // and the next export must give up.
  for (int n = 4; n <= 999; ++n) std::ofstream(d / ("vartel-export-" + std::to_string(n) + ".json"));
  EXPECT_EQ(ecrire_export(d, "{}").erreur(), "la sauvegarde n’a pas pu être écrite : trop d'exports dans ce dossier");

  // A Downloads path that is a file: the folder cannot be made.
  std::ofstream(dossier / "fichier");
  const auto m = exporter_donnees(client(), dossier / "fichier" / "Téléchargements");
  ASSERT_TRUE(est<message::Echec>(m));
  // Only the start is compared, since the rest gives the cause of the failure.
  EXPECT_TRUE(texte_de(m).starts_with("echec: La sauvegarde n’a pas pu être écrite : ")) << texte_de(m);
  // An explicit nullopt means no folder is known, unlike leaving the argument out, which found one
  // in the previous test.
  EXPECT_EQ(texte_de(exporter_donnees(client(), std::nullopt)), "echec: Ton dossier Téléchargements est introuvable.");
}

}  // namespace
}  // namespace vartel::compte

namespace vartel::compte {
namespace {

TEST_F(Actions, MaitriseDuCompte) {
  // The extra slashes on the base must not reach the path, checked below as /v1/moi.
  EXPECT_EQ(lire_maitrise_compte(serveur.url_base() + "//", "jeton-camille"), (Maitrise{12, 3, 0.25}));
  const auto envoi = serveur.requetes().back();
  EXPECT_EQ(envoi.methode, "GET");
  EXPECT_EQ(envoi.chemin, "/v1/moi");
  EXPECT_EQ(envoi.entete("Authorization"), "Bearer jeton-camille");
  EXPECT_FALSE(lire_maitrise_compte(serveur.url_base(), "inconnu"));  // 401, quietly
  serveur.programmer("/v1/moi", reponse_json(200, {{"appareils", json::array()}}));
  EXPECT_FALSE(lire_maitrise_compte(serveur.url_base(), "jeton-camille"));
  // Here regles is a floating-point number and part an integer, the reverse of the accepted
  // figure; the reply yields nothing rather than a partial Maitrise.
  serveur.programmer("/v1/moi", reponse_json(200, {{"maitrise", {{"regles", 12.0}, {"maitrisees", 3}, {"part", 1}}}}));
  EXPECT_FALSE(lire_maitrise_compte(serveur.url_base(), "jeton-camille"));

  // Entering the journal view: only once every day is on the service.
  signer("jeton-camille");
  auto recepteur = entrer_journal_maitrise(repeint);
  ASSERT_TRUE(recepteur);  // the journal is empty, so nothing is left to send
  std::optional<Maitrise> figure;
  // Polls for about 5 s at most. relever_maitrise empties the receiver when it is done, which ends
  // the loop before figure can be overwritten.
  for (int i = 0; i < 500 && recepteur; ++i) {
    figure = relever_maitrise(recepteur);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(recepteur);
  // The seeded figure again: the malformed replies programmed above were each used up by one call.
  EXPECT_EQ(figure, (Maitrise{12, 3, 0.25}));
  EXPECT_GE(repeint->fois.load(), 1);
  signer(std::nullopt);
  // Once signed out there is no token to read with, so no receiver is handed back.
  EXPECT_FALSE(entrer_journal_maitrise(repeint));
}

}  // namespace
}  // namespace vartel::compte
