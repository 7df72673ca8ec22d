// The kernels' check verdict in the user's cache folder: taken only under its own key, from a
// regular file of ours; anything else is left aside and the check made again.
#include <gtest/gtest.h>

#include <fstream>

#include "donnees/verdict_isa.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "vartel/plateforme/test/dossiers_fixes.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::essais::DossierTemporaire;

const std::string kCle = "verdict AVX-512 1\nprogramme 0123abcd\nisa 231\nflags : avx512f\n";

TEST(VerdictIsa, DansLeCacheDeLUtilisateurEtNulPartSansLui) {
  vartel::plateforme::DossiersFixes dossiers;
  EXPECT_FALSE(fichier_verdict_isa(dossiers));
  dossiers.cache_utilisateur = "/maison/.cache";
  EXPECT_EQ(fichier_verdict_isa(dossiers), fs::path("/maison/.cache/vartel/verdict-avx512"));
  EXPECT_EQ(fichier_verdict_isa(dossiers, "winograd"), fs::path("/maison/.cache/vartel/verdict-winograd"));
  for (const char* sujet : {"", "../x", "a/b", "AVX"}) EXPECT_FALSE(fichier_verdict_isa(dossiers, sujet)) << sujet;
}

TEST(VerdictIsa, GardeEtRelitLesDeuxVerdictsSousLeurCle) {
  DossierTemporaire d;
  const fs::path f = d.chemin() / "cache" / "vartel" / "verdict-avx512";
  EXPECT_FALSE(lire_verdict_isa(f, kCle));  // nothing kept yet
  for (bool conforme : {false, true}) {
    garder_verdict_isa(f, kCle, conforme);
    EXPECT_EQ(lire_verdict_isa(f, kCle), conforme);
  }
  EXPECT_EQ(fs::status(f.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(lire_verdict_isa(f, ""));  // an unknown build keeps nothing
  // A writer killed before its end (above the largest process id Linux gives) left its file.
  const fs::path reste = f.parent_path() / "verdict-avx512.999999999.tmp";
  std::ofstream(reste) << "coupe";
  garder_verdict_isa(f, kCle, true);
  EXPECT_FALSE(fs::exists(reste));
  EXPECT_EQ(lire_verdict_isa(f, kCle), true);
}

TEST(VerdictIsa, UnFichierEtrangerOuAbimeNeDonneRien) {
  DossierTemporaire d;
  const fs::path f = d.chemin() / "verdict-avx512";
  const std::string autre_programme = "verdict AVX-512 1\nprogramme 9999\nisa 231\nflags : avx512f\n";
  const std::pair<const char*, std::string> cas[] = {
      {"another build's", autre_programme + "verdict 1\n"},
      {"cut short", kCle},
      {"verdict unknown", kCle + "verdict 2\n"},
      {"trailing bytes", kCle + "verdict 1\nverdict 0\n"},
      {"empty", ""},
      {"binary", std::string("\0\xff\x01", 3)},
  };
  for (const auto& [nom, contenu] : cas) {
    SCOPED_TRACE(nom);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << contenu;
    EXPECT_FALSE(lire_verdict_isa(f, kCle));
  }
  // Kept again over it, the file is ours once more.
  garder_verdict_isa(f, kCle, true);
  EXPECT_EQ(lire_verdict_isa(f, kCle), true);
}

TEST(VerdictIsa, RienNEstLuAUnNomHostileEtLeGarderNeSuitPasUnLien) {
  DossierTemporaire d;
  const std::string valide = kCle + "verdict 1\n";
  for (const auto& c : vartel::essais::cas_fichiers_hostiles(valide, 64 * 1024, d.chemin() / "dehors")) {
    SCOPED_TRACE(c.nom);
    const fs::path dossier = d.chemin() / c.nom;
    fs::create_directories(dossier);
    const fs::path f = dossier / "verdict-avx512";
    c.poser(f);
    EXPECT_FALSE(lire_verdict_isa(f, kCle));
  }
  // A link's target is never written: the link itself is replaced.
  const fs::path f = d.chemin() / "lien_hors_du_dossier" / "verdict-avx512";
  garder_verdict_isa(f, kCle, false);
  EXPECT_FALSE(fs::is_symlink(f));
  EXPECT_EQ(lire_verdict_isa(f, kCle), false);
  EXPECT_EQ(vartel::essais::contenu(d.chemin() / "dehors" / "verdict-avx512"), valide);
}

}  // namespace
