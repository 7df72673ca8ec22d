/*
 * Checks where the data folder is placed and how the display name cached in nom-affiche.json is
 * read. The folder tests supply the base folders directly or through environment variables, and
 * look at the resulting path or error. The name tests write a file in a temporary folder and call
 * lire_nom_affiche, which gives an empty optional when the file is absent or its content refused.
 * Reading can also change the disk: a refused file is set aside, a valid one stays.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "donnees/donnees.h"
#include "vartel/compte/etat_compte.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "vartel/plateforme/test/dossiers_fixes.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::essais::DossierTemporaire;
using vartel::essais::Environnement;

TEST(DossierDonnees, SousLesDonneesLocalesSansToucherAuDisque) {
  DossierTemporaire d;
  vartel::plateforme::DossiersFixes dossiers;
  dossiers.locales = d.chemin() / "local";
  // Not part of the result, but it has to be set: the next test shows the lookup failing without
  // it.
  dossiers.itinerants = "/ailleurs/itinerant";
  auto dossier = dossier_donnees(dossiers);
  ASSERT_TRUE(dossier.ok());
  EXPECT_EQ(*dossier, d.chemin() / "local" / "brumelis" / "Vartel" / "data");
  // The base folder was never created here, so finding it would mean that computing the path wrote
  // to disk.
  EXPECT_FALSE(fs::exists(d.chemin() / "local"));
}

TEST(DossierDonnees, IntrouvableSansLUnDesDeuxDossiers) {
  vartel::plateforme::DossiersFixes sans_itinerant;
  sans_itinerant.locales = "/l";
  vartel::plateforme::DossiersFixes sans_local;
  sans_local.itinerants = "/r";
  // Either gap gives the same error, although the path itself is built from locales alone.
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
  // Unset, the configuration folder falls back to the one under HOME, so the session's own value
  // plays no part.
  env.poser("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(*dossier_donnees(), fs::path("/xdg/donnees/brumelis/Vartel/data"));
}

// One file content and whether it must be read; nom becomes the test's suffix, so it keeps to
// letters, digits and underscores.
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
  // The accepted cases all carry the same two values, so one pair of expectations serves them.
  if (nom) {
    EXPECT_EQ(nom->email, "a@b.fr");
    EXPECT_EQ(nom->nom, "Léa");
  }
}

// Strict on the two fields, loose around them: trailing whitespace and an unknown key, even
// repeated, pass, while a missing, null or repeated field or any other trailing character is
// refused. An array is read by position, email then nom, and needs exactly two items: one or three
// fail.
INSTANTIATE_TEST_SUITE_P(Cas, NomAffiche,
                         testing::Values(CasNom{"complet", "{\"email\":\"a@b.fr\",\"nom\":\"Léa\"}", true},
                                         CasNom{"espaces_apres", "{\"email\":\"a@b.fr\",\"nom\":\"Léa\"}  \n", true},
                                         CasNom{"autre_caractere_apres", "{\"email\":\"a@b.fr\",\"nom\":\"Léa\"}x", false},
                                         CasNom{"un_seul_champ", "{\"nom\":\"Léa\"}", false},
                                         CasNom{"champ_nul", "{\"email\":null,\"nom\":\"Léa\"}", false},
                                         CasNom{"tableau_des_champs", "[\"a@b.fr\", \"Léa\"]", true},
                                         CasNom{"tableau_incomplet", "[\"a@b.fr\"]", false},
                                         CasNom{"tableau_trop_long", "[\"a@b.fr\", \"Léa\", 1]", false},
                                         CasNom{"cle_inconnue_repetee", "{\"email\":\"a@b.fr\",\"x\":1,\"x\":2,\"nom\":\"Léa\"}", true},
                                         CasNom{"champ_repete", "{\"email\":\"a@b.fr\",\"nom\":\"Léa\",\"nom\":\"Léa\"}", false}),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(NomAffiche, FichierAbsent) {
  DossierTemporaire d;
  EXPECT_FALSE(lire_nom_affiche(d.chemin()));
}

// Whatever is left at its name, the cache reads nothing, at once, and keeps it aside.
TEST(NomAffiche, FichierHostileMisDeCoteSansAttendre) {
  const std::string valide = "{\"email\":\"a@b.fr\",\"nom\":\"Léa\"}";
  DossierTemporaire dehors;
  for (const auto& cas : vartel::essais::cas_fichiers_hostiles(valide, vartel::compte::kTailleMaxNomAffiche,
                                                               dehors.chemin())) {
    // A new folder for each case, so a file set aside by the previous one cannot satisfy the check
    // below.
    DossierTemporaire d;
    const fs::path fichier = d.chemin() / "nom-affiche.json";
    cas.poser(fichier);
    EXPECT_FALSE(lire_nom_affiche(d.chemin())) << cas.nom;
    EXPECT_TRUE(vartel::essais::mis_de_cote(fichier)) << cas.nom;
  }
  // A malformed record is kept aside too; a valid one stays where it is.
  DossierTemporaire d;
  std::ofstream(d.chemin() / "nom-affiche.json") << "{\"nom\":";
  EXPECT_FALSE(lire_nom_affiche(d.chemin()));
  EXPECT_TRUE(vartel::essais::mis_de_cote(d.chemin() / "nom-affiche.json"));
  // Same name again after a refusal: the earlier bad record does not keep a later valid one from
  // being read.
  std::ofstream(d.chemin() / "nom-affiche.json") << valide;
  EXPECT_TRUE(lire_nom_affiche(d.chemin()));
  EXPECT_TRUE(fs::exists(d.chemin() / "nom-affiche.json"));
}

}  // namespace
