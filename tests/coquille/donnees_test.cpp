#include <gtest/gtest.h>

#include <fstream>

#include "donnees.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/test/dossiers_fixes.h"
#include "session.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::essais::DossierTemporaire;
using vartel::essais::Environnement;

TEST(DossierDonnees, SousLesDonneesLocalesSansToucherAuDisque) {
  DossierTemporaire d;
  vartel::plateforme::DossiersFixes dossiers;
  dossiers.locales = d.chemin() / "local";
  dossiers.itinerants = "/ailleurs/itinerant";
  auto dossier = dossier_donnees(dossiers);
  ASSERT_TRUE(dossier.ok());
  EXPECT_EQ(*dossier, d.chemin() / "local" / "brumelis" / "Vartel" / "data");
  EXPECT_FALSE(fs::exists(d.chemin() / "local"));
}

TEST(DossierDonnees, IntrouvableSansLUnDesDeuxDossiers) {
  vartel::plateforme::DossiersFixes sans_itinerant;
  sans_itinerant.locales = "/l";
  vartel::plateforme::DossiersFixes sans_local;
  sans_local.itinerants = "/r";
  for (const auto* dossiers : {&sans_itinerant, &sans_local}) {
    auto r = dossier_donnees(*dossiers);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "dossier de données introuvable");
  }
}

TEST(DossierDonnees, SuitXdgDataHome) {
  Environnement env;
  env.poser("HOME", "/home/essai");
  env.poser("XDG_DATA_HOME", "/xdg/donnees");
  env.poser("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(*dossier_donnees(), fs::path("/xdg/donnees/brumelis/Vartel/data"));
}

struct CasNom {
  const char* nom;
  const char* texte;
  bool lu;
};

class NomAffiche : public testing::TestWithParam<CasNom> {};

TEST_P(NomAffiche, ObjetExactAvecLesDeuxChamps) {
  DossierTemporaire d;
  std::ofstream(d.chemin() / "nom-affiche.json") << GetParam().texte;
  auto nom = lire_nom_affiche(d.chemin());
  ASSERT_EQ(nom.has_value(), GetParam().lu);
  if (nom) {
    EXPECT_EQ(nom->email, "a@b.fr");
    EXPECT_EQ(nom->nom, "Léa");
  }
}

INSTANTIATE_TEST_SUITE_P(Cas, NomAffiche,
                         testing::Values(CasNom{"complet", "{\"email\":\"a@b.fr\",\"nom\":\"Léa\"}", true},
                                         CasNom{"espaces_apres", "{\"email\":\"a@b.fr\",\"nom\":\"Léa\"}  \n", true},
                                         CasNom{"autre_caractere_apres", "{\"email\":\"a@b.fr\",\"nom\":\"Léa\"}x", false},
                                         CasNom{"un_seul_champ", "{\"nom\":\"Léa\"}", false},
                                         CasNom{"champ_nul", "{\"email\":null,\"nom\":\"Léa\"}", false}),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(NomAffiche, FichierAbsent) {
  DossierTemporaire d;
  EXPECT_FALSE(lire_nom_affiche(d.chemin()));
}

TEST(JetonAcces, CodeDAccesRogneSinonLaSession) {
  Environnement env;
  {
    auto s = verrou_session();
    s.etat.jeton = "jeton-session";
    s.etat.gardee = true;
    s.etat.email = "a@b.fr";
  }
  struct Cas {
    std::optional<std::string> code;
    std::optional<std::string> attendu;
  };
  for (const auto& c : {Cas{" \t code-env \n", "code-env"}, Cas{"\u3000code\u00a0", "code"},
                        Cas{"   ", "jeton-session"}, Cas{"", "jeton-session"}, Cas{std::nullopt, "jeton-session"},
                        Cas{"\xff", "jeton-session"}}) {
    env.poser("VARTEL_ACCESS_CODE", c.code);
    EXPECT_EQ(jeton_acces(), c.attendu) << c.code.value_or("(absent)");
  }
  // The access code does not sign in; the status looks at the session only.
  env.poser("VARTEL_ACCESS_CODE", "code");
  EXPECT_EQ(statut_session(), StatutSession(statut::Connecte{"a@b.fr"}));
  {
    auto s = verrou_session();
    s.etat.gardee = false;
  }
  EXPECT_EQ(statut_session(), StatutSession(statut::ConnecteNonGarde{"a@b.fr"}));
  {
    auto s = verrou_session();
    s.etat = EtatSession{};
  }
  EXPECT_EQ(statut_session(), StatutSession(statut::Deconnecte{}));
  env.poser("VARTEL_ACCESS_CODE", std::nullopt);
  EXPECT_EQ(jeton_acces(), std::nullopt);
}

}  // namespace
