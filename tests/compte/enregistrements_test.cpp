/*
 * Fixes how replies of the account service are read and turned into the text users see. Most tests
 * are tables: a row gives a raw body or value with its expected outcome, and one loop passes the
 * rows to the same function. Account records may come as objects or as arrays in field order, and
 * unknown keys are skipped, but a missing required field or a wrong type fails the whole reading.
 * Nothing here needs a server or a session.
 */
#include <gtest/gtest.h>

#include "vartel/compte/client.h"
#include "vartel/compte/enregistrements.h"
#include "vartel/compte/maitrise.h"
#include "vartel/core/unicode.h"

namespace vartel::compte {
namespace {

struct CasLecture {
  const char* corps;
  bool lu;
};

TEST(Enregistrements, CompteLuStrictement) {
  // The name and the address may be null or absent; the two flags and the list may not, and a flag
  // must be a real boolean, not 1 or "true". Keys are matched by exact case, so "EmailVerifie" is
  // just an unknown key, while "nom" given twice fails. Blanks around the body are accepted, a
  // second value after it is not.
  const CasLecture cas[] = {
      {R"({"nom":null,"email":null,"emailVerifie":false,"motDePasse":false,"connexions":[]})", true},
      {R"({"nom":"A","email":"a@b","emailVerifie":true,"motDePasse":true,"connexions":[],"id":{"x":[1]}})", true},
      {R"({"emailVerifie":true,"motDePasse":false,"connexions":[]})", true},
      {R"({"motDePasse":false,"connexions":[]})", false},
      {R"({"emailVerifie":1,"motDePasse":false,"connexions":[]})", false},
      {R"({"emailVerifie":"true","motDePasse":false,"connexions":[]})", false},
      {R"({"emailVerifie":true,"motDePasse":false,"connexions":null})", false},
      {R"({"EmailVerifie":true,"emailVerifie":true,"motDePasse":false,"connexions":[]})", true},
      {R"({"nom":"A","nom":"B","emailVerifie":true,"motDePasse":false,"connexions":[]})", false},
      {R"({"emailVerifie":true,"motDePasse":false,"connexions":[{"email":"x"}]})", false},
      {R"({"emailVerifie":true,"motDePasse":false,"connexions":[["google",null]]})", true},
      {R"(["Nom","a@b",true,false,[{"fournisseur":"github"}]])", true},
      {R"(["Nom","a@b",true,false])", false},
      {R"({"emailVerifie":true,"motDePasse":false,"connexions":[]} {})", false},
      {R"(  {"emailVerifie":true,"motDePasse":false,"connexions":[]}  )", true},
      {R"(pas du json)", false},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_compte(c.corps).ok(), c.lu) << c.corps;

  // In an array the place decides the field, and the two forms can be mixed: here an array holds
  // one connection as an array and one as an object.
  const auto compte = lire_compte(R"(["Nom","a@b",true,false,[["github",null],{"fournisseur":"google","email":"g@x"}]])");
  ASSERT_TRUE(compte);
  EXPECT_EQ(compte->nom, "Nom");
  ASSERT_EQ(compte->connexions.size(), 2u);
  EXPECT_EQ(compte->connexions[0], (Connexion{"github", std::nullopt}));
  EXPECT_EQ(compte->connexions[1], (Connexion{"google", "g@x"}));
  // The message gives the number of elements found and the number expected.
  EXPECT_EQ(lire_compte(R"(["Nom"])").erreur(), "invalid length 1, expected struct Compte with 5 elements");
}

TEST(Enregistrements, MoiEtMaitriseSeSautentMutuellement) {
  // One body for both readers: each takes its own key and skips the other's, so either part can be
  // read without the rest being understood.
  const char* moi = R"({"appareils":[{"cree_le":"2026-01-01"}],"maitrise":{"regles":12,"maitrisees":3,"part":0.25}})";
  const auto m = lire_moi(moi);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->appareils.size(), 1u);
  EXPECT_EQ(m->appareils[0], (Appareil{std::nullopt, "2026-01-01", std::nullopt, std::nullopt, std::nullopt}));
  const auto mm = lire_moi_maitrise(moi);
  ASSERT_TRUE(mm);
  EXPECT_EQ(mm->maitrise, (Maitrise{12, 3, 0.25}));

  // A device without "cree_le" fails the whole list, whereas an empty list is fine.
  const CasLecture cas_moi[] = {
      {R"({"appareils":[{"label":"x"}]})", false},
      {R"({"appareils":null})", false},
      {R"({"appareils":[]})", true},
      {R"([[]])", true},
  };
  for (const auto& c : cas_moi) EXPECT_EQ(lire_moi(c.corps).ok(), c.lu) << c.corps;
  EXPECT_EQ(lire_moi("[]").erreur(), "invalid length 0, expected struct Moi with 1 element");

  // 18446744073709551615 is the largest unsigned 64-bit number; one more is refused rather than
  // wrapped to 0. Counts must be written as integers, so 12.0 and 1e1 fail although their values
  // are whole, while the share accepts a plain 1.
  const CasLecture cas_maitrise[] = {
      {R"({"maitrise":{"regles":12,"maitrisees":3,"part":1}})", true},
      {R"({"maitrise":[18446744073709551615,0,0.5]})", true},
      {R"({"maitrise":{"regles":18446744073709551616,"maitrisees":3,"part":1}})", false},
      {R"({"maitrise":{"regles":12.0,"maitrisees":3,"part":1}})", false},
      {R"({"maitrise":{"regles":-1,"maitrisees":3,"part":1}})", false},
      {R"({"maitrise":{"regles":1e1,"maitrisees":3,"part":1}})", false},
      {R"({"maitrise":{"regles":12,"maitrisees":3}})", false},
      {R"({"maitrise":{"regles":12,"maitrisees":3,"part":null}})", false},
      {R"({"maitrise":null})", false},
      {R"({"appareils":[]})", false},
  };
  for (const auto& c : cas_maitrise) EXPECT_EQ(lire_moi_maitrise(c.corps).ok(), c.lu) << c.corps;
}

TEST(Enregistrements, NomsAffiches) {
  const auto app = [](std::optional<std::string> label, std::optional<std::string> plateforme) {
    return nom_appareil(Appareil{std::move(label), "2026", std::nullopt, std::move(plateforme), std::nullopt});
  };
  EXPECT_EQ(app(std::nullopt, "linux"), "Appareil sans nom");
  EXPECT_EQ(app("session:app", "macOS"), "App Mac");
  EXPECT_EQ(app("session:app", "ios"), "App iPhone");
  EXPECT_EQ(app("session:app", "Linux"), "App Linux");
  // A platform with no name of its own is shown as received; with none at all, the app's name
  // stands in.
  EXPECT_EQ(app("session:app", "FreeBSD"), "App FreeBSD");
  EXPECT_EQ(app("session:app", std::nullopt), "App Vartel");
  EXPECT_EQ(app("session:web", std::nullopt), "Navigateur");
  EXPECT_EQ(app("session:github", std::nullopt), "Connexion GitHub");
  EXPECT_EQ(app("session:", std::nullopt), "Connexion ");
  // The prefix is matched by exact case. Without it the label is shown untouched, even when empty:
  // only a missing label gives "Appareil sans nom".
  EXPECT_EQ(app("Session:app", std::nullopt), "Session:app");
  EXPECT_EQ(app("", std::nullopt), "");
  EXPECT_EQ(nom_fournisseur("google"), "Google");
  EXPECT_EQ(nom_fournisseur("apple"), "Apple");
  EXPECT_EQ(nom_fournisseur("microsoft"), "Microsoft");
  EXPECT_EQ(nom_fournisseur("ORANGE"), "ORANGE");
}

TEST(Erreurs, TexteMontre) {
  EXPECT_EQ(core::majuscule_initiale(""), "");
  // The capital of ß is two letters, so the text can grow and the first character cannot just be
  // replaced in place.
  EXPECT_EQ(core::majuscule_initiale("ßa"), "SSa");
  EXPECT_EQ(core::majuscule_initiale("énorme"), "Énorme");
  EXPECT_EQ(texte_erreur_api(erreur::SessionExpiree{}), "Ta session a expiré. Reconnecte-toi.");
  EXPECT_EQ(texte_erreur_api(erreur::Reseau{}), "Le service ne répond pas. Rien n'a changé, réessaie.");
  // A blank refusal stays empty instead of becoming a lone full stop. Otherwise the text is
  // trimmed, given a capital, and closed with a full stop unless it already ends in a mark such as
  // "!" or "…".
  EXPECT_EQ(texte_erreur_api(erreur::Refus{"  "}), "");
  EXPECT_EQ(texte_erreur_api(erreur::Refus{" été refusé "}), "Été refusé.");
  EXPECT_EQ(texte_erreur_api(erreur::Refus{"non !"}), "Non !");
  EXPECT_EQ(texte_erreur_api(erreur::Refus{"attends…"}), "Attends…");

  struct Cas {
    int statut;
    const char* corps;
    ErreurApi attendu;
  };
  // 401 wins over whatever the body says. For other statuses the text comes from "error" if it is
  // a string, or from its "message"; failing both, a general sentence carries the status.
  const Cas cas[] = {
      {401, R"({"error":"autre chose"})", erreur::SessionExpiree{}},
      {422, R"({"error":"nom trop long"})", erreur::Refus{"nom trop long"}},
      {422, R"({"error":{"message":"adresse prise"}})", erreur::Refus{"adresse prise"}},
      {422, R"({"error":{"code":3}})", erreur::Refus{"le service a refusé (422)"}},
      {422, R"({"error":7})", erreur::Refus{"le service a refusé (422)"}},
      {500, "<html>panne</html>", erreur::Refus{"le service a refusé (500)"}},
      {302, "", erreur::Refus{"le service a refusé (302)"}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(erreur_de_statut(static_cast<std::uint16_t>(c.statut), c.corps), c.attendu) << c.statut << c.corps;
}

TEST(Maitrise, PartBorneeAvantAffichage) {
  EXPECT_EQ(ligne_maitrise(0.25, 3, 12, true), "25 % des règles maîtrisées de ton compte (3 sur 12)");
  // 0.125 is 12.5 %, shown as 13: halves go up, where rounding to even would give 12.
  EXPECT_EQ(ligne_maitrise(0.125, 1, 8, false), "13 % des règles maîtrisées sur cet appareil (1 sur 8)");
  // The share is held between 0 and 100 before it becomes an int, because converting a double as
  // large as 1e308 is undefined behaviour. NaN compares false with every bound, so it needs its
  // own answer, 0.
  const std::pair<double, int> cas[] = {{0.005, 1},   {1.7, 100},  {-0.4, 0},
                                         {1e308, 100}, {-1e308, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                                         {std::numeric_limits<double>::infinity(), 100},
                                         {-std::numeric_limits<double>::infinity(), 0}};
  for (const auto& [part, attendu] : cas) EXPECT_EQ(pourcentage(part), attendu) << part;
}

}  // namespace
}  // namespace vartel::compte
