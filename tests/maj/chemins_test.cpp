/*
 * Checks where an installation root may lie and when a program counts as started from the versions
 * folder. The first test sets the folders by hand, so the machine's environment plays no part. The
 * second needs real directories, because its answer depends on what exists on disk.
 */
#include <gtest/gtest.h>

#include "vartel/essais/essais.h"
#include "vartel/plateforme/test/dossiers_fixes.h"
#include "vartel/maj/chemins.h"

namespace fs = std::filesystem;
using namespace vartel::maj;

TEST(Chemins, RacineVerifiee) {
  vartel::plateforme::DossiersFixes d;
  d.maison = "/home/ana", d.itinerants = "/home/ana/.config", d.locales = "/home/ana/.local/share";
  EXPECT_EQ(*racine_installation(d), fs::path("/home/ana/.local/share/Vartel"));
  d.locales = "/usr/local";
  EXPECT_EQ(racine_installation(d).erreur().texte(), "installation refusée dans un dossier système : /usr/local/Vartel");
  d.locales.reset();
  EXPECT_EQ(racine_installation(d).erreur().genre, ErreurInstallation::Genre::VariableAbsente);
  EXPECT_EQ(verifier_racine("Vartel").erreur().texte(), "racine d'installation relative : Vartel");
  EXPECT_EQ(verifier_racine("/").erreur().genre, ErreurInstallation::Genre::DossierSysteme);
  EXPECT_TRUE(verifier_racine("/home/Vartel").ok());
  EXPECT_TRUE(verifier_racine("/varx/Vartel").ok());
  // Normalising lowers the case and drops the leading and doubled slashes, but a "." component
  // stays.
  EXPECT_EQ(chemin_normalise("//Home//Ana/./Vartel"), "home/ana/./vartel");
  EXPECT_TRUE(dans_dossier_systeme("c:/windows/temp"));
  // The match stops at a component boundary: c:/windows covers c:/windows/temp, not
  // c:/windowsapps, which only shares its first letters.
  EXPECT_FALSE(dans_dossier_systeme("c:/windowsapps"));
}

TEST(Chemins, LanceDepuisVersions) {
  vartel::essais::DossierTemporaire t;
  const fs::path r = t.chemin();
  EXPECT_FALSE(lance_depuis_versions(r, r / "versions" / "0.11.1" / "vartel"));  // no versions folder
  fs::create_directories(r / "versions" / "0.11.1");
  EXPECT_TRUE(lance_depuis_versions(r, r / "versions" / "0.11.1" / "vartel"));
  EXPECT_TRUE(lance_depuis_versions(r, r / "versions"));
  EXPECT_FALSE(lance_depuis_versions(r, r / "vartel"));
  EXPECT_FALSE(lance_depuis_versions(r, r / "versionsX" / "vartel"));
}
