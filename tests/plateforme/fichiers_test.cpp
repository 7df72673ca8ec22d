#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "vartel/essais/essais.h"
#include "vartel/plateforme/fichiers.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::plateforme;
using vartel::essais::DossierTemporaire;
using vartel::essais::contenu;
using vartel::essais::noms;

TEST(RemplacerFichier, EcritPrivePuisRemplaceSansTemporaire) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "reglages.json";
  ASSERT_TRUE(remplacer_fichier(f, "premier").ok());
  ASSERT_TRUE(remplacer_fichier(f, "second").ok());
  EXPECT_EQ(contenu(f), "second");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"reglages.json"});
}

TEST(RemplacerFichier, EchecLaisseLAncienFichierEtAucunTemporaire) {
  DossierTemporaire d;
  // A folder in the way: the rename cannot replace it.
  fs::create_directories(d.chemin() / "demande" / "plein");
  auto r = remplacer_fichier(d.chemin() / "demande", "texte");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(d.chemin() / "demande"));
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"demande"});
  EXPECT_FALSE(remplacer_fichier(d.chemin() / "absent" / "f", "x").ok());
}

TEST(RemplacerFichier, FilsConcurrentsNeSeMelangentJamais) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "journal.json";
  std::vector<std::thread> fils;
  std::atomic<int> echecs{0};
  for (int t = 0; t < 8; ++t) {
    fils.emplace_back([&, t] {
      std::string texte(10000, static_cast<char>('a' + t));
      for (int i = 0; i < 50; ++i)
        if (!remplacer_fichier(f, texte).ok()) ++echecs;
    });
  }
  for (auto& t : fils) t.join();
  EXPECT_EQ(echecs, 0);
  std::string fin = contenu(f);
  ASSERT_EQ(fin.size(), 10000u);
  EXPECT_EQ(fin, std::string(10000, fin[0]));
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"journal.json"});
}

TEST(LireFichier, DistingueAbsentDIllisible) {
  DossierTemporaire d;
  std::ofstream(d.chemin() / "f") << "abc";
  fs::create_directory(d.chemin() / "dossier");
  EXPECT_EQ(*lire_fichier(d.chemin() / "f"), "abc");
  auto absent = lire_fichier(d.chemin() / "rien");
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.erreur().absent);
  auto illisible = lire_fichier(d.chemin() / "dossier");
  ASSERT_FALSE(illisible.ok());
  EXPECT_FALSE(illisible.erreur().absent);
  EXPECT_FALSE(illisible.erreur().detail.empty());
}

TEST(MettreDeCote, NEcraseJamaisUnFichierDejaMisDeCote) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "reglages.json";
  std::ofstream(f) << "un";
  EXPECT_EQ(*mettre_de_cote(f), d.chemin() / "reglages.json.illisible");
  std::ofstream(f) << "deux";
  EXPECT_EQ(*mettre_de_cote(f), d.chemin() / "reglages.json.illisible.2");
  std::ofstream(d.chemin() / "demande.lue") << "trois";
  EXPECT_EQ(*mettre_de_cote(d.chemin() / "demande.lue", "demande"), d.chemin() / "demande.illisible");
  EXPECT_EQ(contenu(d.chemin() / "reglages.json.illisible"), "un");
  EXPECT_EQ(contenu(d.chemin() / "reglages.json.illisible.2"), "deux");
  EXPECT_FALSE(mettre_de_cote(d.chemin() / "absent").ok());
}

TEST(CreerDossierPrive, CreeLesParentsEtResserreLeDossier) {
  DossierTemporaire d;
  fs::path cible = d.chemin() / "brumelis" / "Vartel" / "data";
  ASSERT_TRUE(creer_dossier_prive(cible).ok());
  EXPECT_EQ(fs::status(cible).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::permissions(cible, fs::perms::all);
  ASSERT_TRUE(creer_dossier_prive(cible).ok());
  EXPECT_EQ(fs::status(cible).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(d.chemin() / "fichier") << "x";
  EXPECT_FALSE(creer_dossier_prive(d.chemin() / "fichier").ok());
  EXPECT_FALSE(creer_dossier_prive(d.chemin() / "fichier" / "sous").ok());
}

}  // namespace
