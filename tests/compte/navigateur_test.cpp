// Opening addresses: the VARTEL_ADRESSE_DEPOT file, the launcher run with an argument list,
// and the access code kept out of every child's environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "vartel/essais/essais.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/session.h"
#include "vartel/plateforme/navigateur.h"
#include "vartel/plateforme/processus.h"

namespace {

namespace fs = std::filesystem;
using vartel::essais::contenu;

class Navigateur : public testing::Test {
 protected:
  void SetUp() override {
    // A stand-in xdg-open first in PATH: it writes the address it was given.
    fs::create_directories(dossier.chemin() / "bin");
    const fs::path script = dossier.chemin() / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"${VARTEL_ACCESS_CODE-absent}\" > \""
                          << ouvert().string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    env.poser("PATH", (dossier.chemin() / "bin").string() + ":" + std::getenv("PATH"));
    env.poser("VARTEL_ACCESS_CODE", "secret-du-parent");
  }
  fs::path ouvert() const { return dossier.chemin() / "ouvert.txt"; }
  vartel::essais::DossierTemporaire dossier;
  vartel::essais::Environnement env;
};

TEST_F(Navigateur, DepotRemplaceParLaDerniereAdresse) {
  const fs::path depot = dossier.chemin() / "depot.txt";
  env.poser("VARTEL_ADRESSE_DEPOT", depot.string());
  ASSERT_TRUE(vartel::plateforme::ouvrir_adresse("https://premiere.fr/longue-adresse").ok());
  ASSERT_TRUE(vartel::plateforme::ouvrir_adresse("https://deux.fr/a").ok());
  EXPECT_EQ(contenu(depot), "https://deux.fr/a");
  EXPECT_FALSE(fs::exists(ouvert()));
  // A folder that does not exist: the file system's error, and no browser either.
  env.poser("VARTEL_ADRESSE_DEPOT", (dossier.chemin() / "absent" / "depot.txt").string());
  auto rate = vartel::plateforme::ouvrir_adresse("https://deux.fr/a");
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.erreur(), "fichier ou dossier absent");
  EXPECT_FALSE(fs::exists(ouvert()));
}

// Whoever watches the file reads it as soon as it is there: it must then hold a whole
// address, never the empty file of a write under way.
TEST_F(Navigateur, DepotVuToujoursEntier) {
  const fs::path depot = dossier.chemin() / "depot.txt";
  env.poser("VARTEL_ADRESSE_DEPOT", depot.string());
  const std::vector<std::string> adresses = {"https://premiere.fr/longue-adresse", "https://deux.fr/a"};
  std::atomic<bool> fini{false};
  std::vector<std::string> mal_lus;
  std::thread lecteur([&] {
    while (!fini.load()) {
      std::ifstream f(depot, std::ios::binary);
      if (!f) continue;
      std::string lu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (std::find(adresses.begin(), adresses.end(), lu) == adresses.end() && mal_lus.size() < 5)
        mal_lus.push_back(lu);
    }
  });
  bool deposes = true;
  for (int i = 0; i < 300 && deposes; ++i) {
    auto depose = vartel::plateforme::ouvrir_adresse(adresses[i % 2]);
    EXPECT_TRUE(depose.ok()) << depose.erreur();
    deposes = depose.ok();
  }
  fini = true;
  lecteur.join();
  EXPECT_EQ(mal_lus, std::vector<std::string>{});
  // Nothing but the file itself is left beside it.
  std::vector<fs::path> restes;
  for (const auto& e : fs::directory_iterator(dossier.chemin()))
    if (e.is_regular_file()) restes.push_back(e.path().filename());
  EXPECT_EQ(restes, std::vector<fs::path>{"depot.txt"});
}

// A link is written through: it stays a link, and the file it names holds the address.
TEST_F(Navigateur, DepotParUnLienEcritDansSaCible) {
  const fs::path cible = dossier.chemin() / "cible.txt", lien = dossier.chemin() / "lien.txt";
  fs::create_symlink(cible, lien);
  env.poser("VARTEL_ADRESSE_DEPOT", lien.string());
  ASSERT_TRUE(vartel::plateforme::ouvrir_adresse("https://vartel.fr/par-lien").ok());
  EXPECT_TRUE(fs::is_symlink(lien));
  EXPECT_EQ(contenu(cible), "https://vartel.fr/par-lien");
}

TEST_F(Navigateur, DepotBlancOuvreLeNavigateurSansLeCodeDAcces) {
  env.poser("VARTEL_ADRESSE_DEPOT", "  \t");
  ASSERT_TRUE(vartel::plateforme::ouvrir_adresse("https://vartel.fr/a?b=1&c=$(x)").ok());
  EXPECT_EQ(contenu(ouvert()), "https://vartel.fr/a?b=1&c=$(x)|absent");
}

TEST_F(Navigateur, SeulesLesAdressesWebSontOuvertes) {
  for (const char* a : {"file:///etc/passwd", "--help", "javascript:x", "https://", "https://a.fr/\x01", "http://a b"}) {
    EXPECT_FALSE(vartel::plateforme::ouvrir_dans_navigateur(a).ok()) << a;
  }
  EXPECT_FALSE(fs::exists(ouvert()));
  EXPECT_TRUE(vartel::plateforme::ouvrir_dans_navigateur("HTTP://127.0.0.1:9/x").ok());
}

TEST_F(Navigateur, EnfantsSansLeCodeDAccesSaufDemandeExpresse) {
  auto fin = vartel::plateforme::executer("/bin/sh", {"-c", "printf '%s' \"${VARTEL_ACCESS_CODE-absent}\""});
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->sortie, "absent");
  fin = vartel::plateforme::executer("/bin/sh", {"-c", "printf '%s' \"$VARTEL_ACCESS_CODE\""},
                                     {{"VARTEL_ACCESS_CODE", "donne"}});
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->sortie, "donne");
}

TEST_F(Navigateur, LienEntrantBlancEffaceEtIgnore) {
  std::ofstream(dossier.chemin() / "lien-entrant") << " \n\t ";
  testing::internal::CaptureStderr();
  vartel::compte::tour_lien_entrant(dossier.chemin());
  auto trace = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(dossier.chemin() / "lien-entrant"));
  EXPECT_EQ(trace.find("retour de connexion"), std::string::npos) << trace;
}

}  // namespace
