// The real `vartel --apercu` on a private X server: the 22 pictures through the real window,
// and nothing else touched: no request to the services, no file of the data folder changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "fenetre/app_apercu.h"
#include "service_compteur.h"
#include "vartel/base/png.h"
#include "vartel/ecrans/theme.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/bureau_essai.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::essais::DossierTemporaire;
using vartel::plateforme::Environnement;

// Every file under a folder with its content and time of change.
std::map<std::string, std::pair<std::string, fs::file_time_type>> instantane(const fs::path& racine) {
  // Keyed by relative path, so two snapshots are equal only if no file was added, removed or
  // rewritten. The time of change catches a file written again with the same bytes.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> tout;
  for (const auto& e : fs::recursive_directory_iterator(racine)) {
    if (!e.is_regular_file()) continue;
    tout[fs::relative(e.path(), racine).string()] = {vartel::essais::contenu(e.path()), e.last_write_time()};
  }
  return tout;
}

std::array<uint8_t, 3> pixel(const vartel::ImageRgba& i, uint32_t x, uint32_t y) {
  // Rows follow each other at four bytes a pixel, and the fourth is dropped. In an image 10 wide,
  // x = 4 and y = 2 give (2 * 10 + 4) * 4 = 96. The point must lie inside the image.
  const size_t o = (static_cast<size_t>(y) * i.largeur + x) * 4;
  return {i.pixels[o], i.pixels[o + 1], i.pixels[o + 2]};
}

class ApercuReel : public testing::Test {
 protected:
  // Kept apart because `maison` is compared before and after the run: pictures written there would
  // count as changes.
  DossierTemporaire maison, sortie;
  fs::path donnees() const { return maison.chemin() / "local" / "brumelis" / "Vartel" / "data"; }
  // Sends the program's data and settings into `maison`; donnees() must follow the XDG_DATA_HOME
  // given here.
  Environnement environnement() const {
    return {{"HOME", maison.chemin().string()},
            {"XDG_DATA_HOME", (maison.chemin() / "local").string()},
            {"XDG_CONFIG_HOME", (maison.chemin() / "config").string()}};
  }
  vartel::plateforme::ProcessusEnfant::Fin lancer(const std::vector<std::string>& arguments, Environnement env) {
    auto tout = environnement();
    tout.insert(tout.end(), env.begin(), env.end());
    auto fin = vartel::plateforme::executer(VARTEL_EXECUTABLE, arguments, tout);
    EXPECT_TRUE(fin.ok());
    // EXPECT_TRUE does not stop the test, so a failed launch gives an empty result instead of
    // reading a missing one.
    return fin.ok() ? *fin : vartel::plateforme::ProcessusEnfant::Fin{};
  }
  // A signed-in user with unsent days, an account cache and settings of their own.
  void donnees_utilisateur() {
    fs::create_directories(donnees());
    // 86400 seconds are one day, so the record dates from yesterday.
    const double hier = (std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                         978307200.0) - 86400.0;
    std::ostringstream j;
    j << R"([{"date":)" << hier << R"(,"language":"fr","rule":"accord","why":"Le verbe s'accorde.",)"
      << R"("before":"ils mange","after":"ils mangent","severity":"major","phrase":"Ils mange tard."}])";
    vartel::plateforme::test::ecrire_fichier_essai(donnees() / "journal.json", j.str());
    vartel::plateforme::test::ecrire_fichier_essai(donnees() / "reglages.json", R"({"ton": "formel"})");
    vartel::plateforme::test::ecrire_fichier_essai(donnees() / "compte.json", R"({"email":"camille@exemple.fr"})");
    vartel::plateforme::test::ecrire_fichier_essai(donnees() / "accueil-fait", "1\n");
  }
};

TEST_F(ApercuReel, VingtDeuxImagesSansReseauNiEcriture) {
  auto x = vartel::plateforme::test::ServeurXEssai::demarrer();
  ASSERT_TRUE(x);
  ServiceCompteur service;
  ASSERT_TRUE(service.pret());
  donnees_utilisateur();
  // Taken after the user's files are in place and before the launch, so any difference at the end
  // comes from the run.
  const auto avant = instantane(maison.chemin());
  // Neither "images" nor "apercu" exists yet, so the program has to create both levels.
  const fs::path dossier = sortie.chemin() / "images" / "apercu";

  // The access code and the address of a live counting service are both given, so a request, if
  // one were made, would be counted.
  auto fin = lancer({"--apercu", dossier.string()},
                    {{"DISPLAY", x->affichage()},
                     {"VARTEL_ACCESS_CODE", "essai"},
                     {"VARTEL_API_URL", service.url()}});
  const int requetes = service.arreter();

  EXPECT_EQ(fin.code, 0) << fin.erreurs;
  // Only the end is compared, which leaves room for other lines before the summary.
  EXPECT_TRUE(fin.erreurs.ends_with("22 captures dans " + dossier.string() + "\n")) << fin.erreurs;
  EXPECT_EQ(fin.erreurs.find("uniforme"), std::string::npos) << fin.erreurs;
  std::string attendu;
  // Standard output must list the paths alone, one a line, in the order of etapes_apercu().
  for (const auto& e : etapes_apercu()) attendu += (dossier / nom_fichier_apercu(e)).string() + "\n";
  EXPECT_EQ(fin.sortie, attendu);
  EXPECT_EQ(vartel::essais::noms(dossier).size(), 22u);

  std::map<std::string, vartel::ImageRgba> images;
  for (const auto& e : etapes_apercu()) {
    const auto nom = nom_fichier_apercu(e);
    auto lu = vartel::lire_png((dossier / nom).string());
    ASSERT_TRUE(lu.ok()) << nom << " : " << lu.erreur();
    const auto taille = taille_vue(e.vue);
    EXPECT_EQ(lu->largeur, static_cast<uint32_t>(taille.x)) << nom;
    if (e.vue == Vue::visite) {
      // The tour's height follows its measured bubble, between 200 and its table height.
      EXPECT_GE(lu->hauteur, 200u) << nom;
      EXPECT_LE(lu->hauteur, static_cast<uint32_t>(taille.y)) << nom;
    } else {
      EXPECT_EQ(lu->hauteur, static_cast<uint32_t>(taille.y)) << nom;
    }
    EXPECT_FALSE(image_uniforme(*lu)) << nom;
    // The margin left of the view is the look's background.
    const auto fond = vartel::ecrans::palette(e.sombre).fond;
    EXPECT_EQ(pixel(*lu, 4, lu->hauteur / 2), (std::array<uint8_t, 3>{fond.r, fond.g, fond.b})) << nom;
    images[nom] = std::move(*lu);
  }
  // Relies on `Vue::visite` being the last view. A name missing from the map gives an empty image,
  // so a view lacking both looks compares equal and fails too.
  for (uint8_t v = 0; v <= static_cast<uint8_t>(Vue::visite); ++v) {
    const std::string n(nom_vue(static_cast<Vue>(v)));
    EXPECT_NE(images[n + "-clair.png"].pixels, images[n + "-sombre.png"].pixels) << n;
  }
  EXPECT_EQ(requetes, 0);
  EXPECT_EQ(instantane(maison.chemin()), avant);
}

// The mean difference, out of 255, between `petite` and `grande` reduced to its size (each
// pixel of `petite` against the mean of the pixels of `grande` whose centres fall in it).
double ecart_reduit(const vartel::ImageRgba& petite, const vartel::ImageRgba& grande) {
  // Pixels of `grande` for one pixel of `petite`: 600 against 400 gives 1.5. Neither image may be
  // empty.
  const double ex = static_cast<double>(grande.largeur) / petite.largeur;
  const double ey = static_cast<double>(grande.hauteur) / petite.hauteur;
  double somme = 0;
  for (uint32_t y = 0; y < petite.hauteur; ++y)
    for (uint32_t x = 0; x < petite.largeur; ++x) {
      double moyenne[3] = {0, 0, 0};
      int n = 0;
      // The start is rounded down and the end is left out. At 1.5, pixel 0 takes columns 0 and 1,
      // and pixel 1 takes 1 and 2, so a column across the edge counts on both sides. At 2, pixel 1
      // takes columns 2 and 3. The min keeps the last cell inside `grande`.
      for (auto gy = static_cast<uint32_t>(y * ey); gy < std::min<double>((y + 1) * ey, grande.hauteur); ++gy)
        for (auto gx = static_cast<uint32_t>(x * ex); gx < std::min<double>((x + 1) * ex, grande.largeur); ++gx) {
          const auto p = pixel(grande, gx, gy);
          for (int c = 0; c < 3; ++c) moyenne[c] += p[c];
          ++n;
        }
      const auto q = pixel(petite, x, y);
      // Each channel is compared on its own, so differences of opposite sign do not cancel out.
      for (int c = 0; c < 3; ++c) somme += std::abs(moyenne[c] / std::max(n, 1) - q[c]);
    }
  return somme / (3.0 * petite.largeur * petite.hauteur);
}

TEST_F(ApercuReel, AuxEchellesDeUnEtDemiEtDeDeuxChaqueVueEstCelleDeUnPlusNette) {
  donnees_utilisateur();
  std::map<int, std::map<std::string, vartel::ImageRgba>> images;
  // Each density gets its own X server, with the dpi set before the program starts. All three sets
  // are gathered first, since the 96 dpi one is the reference for the other two.
  for (int dpi : {96, 144, 192}) {
    auto x = vartel::plateforme::test::ServeurXEssai::demarrer(2400, 1800);
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->poser_dpi(dpi));
    const fs::path dossier = sortie.chemin() / std::to_string(dpi);
    auto fin = lancer({"--apercu", dossier.string()}, {{"DISPLAY", x->affichage()}, {"VARTEL_ACCESS_CODE", "essai"}});
    ASSERT_EQ(fin.code, 0) << fin.erreurs;
    EXPECT_EQ(fin.erreurs.find("taille non rendue"), std::string::npos) << fin.erreurs;
    for (const auto& e : etapes_apercu()) {
      auto lu = vartel::lire_png((dossier / nom_fichier_apercu(e)).string());
      ASSERT_TRUE(lu.ok()) << nom_fichier_apercu(e) << " : " << lu.erreur();
      images[dpi][nom_fichier_apercu(e)] = std::move(*lu);
    }
  }
  for (int dpi : {144, 192}) {
    // 144 gives 1.5 and 192 gives 2.
    const double e = dpi / 96.0;
    for (const auto& [nom, grande] : images[dpi]) {
      const auto& petite = images[96][nom];
      SCOPED_TRACE(nom + " à " + std::to_string(dpi) + " ppp");
      // The margin absorbs rounding to whole pixels: a side of 401 at 1.5 would be 601.5.
      EXPECT_NEAR(grande.largeur, petite.largeur * e, 1.0);
      EXPECT_NEAR(grande.hauteur, petite.hauteur * e, 2.0);
      // Same layout, same sizes: reduced, the picture is the 1x one up to the glyphs' edges.
      // Widgets left at 1x in a window twice as big differ by tens.
      const double ecart = ecart_reduit(petite, grande);
      EXPECT_LT(ecart, 6.0);
      // Printed on success as well, to show how far each picture stays from the limit.
      std::printf("%s à %d ppp : écart moyen %.2f\n", nom.c_str(), dpi, ecart);
    }
  }
}

TEST_F(ApercuReel, DossierImpossibleOuPasDEcranFinitAvecUn) {
  // A regular file stands where the parent folder should be. There is no display either, yet the
  // error names the folder, so the folder is checked before the window is opened.
  vartel::plateforme::test::ecrire_fichier_essai(sortie.chemin() / "fichier", "x");
  auto fin = lancer({"--apercu", (sortie.chemin() / "fichier" / "apercu").string()}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(fin.code, 1);
  EXPECT_EQ(fin.erreurs, (sortie.chemin() / "fichier" / "apercu").string() + " : pas un dossier\n");

  // This folder can be created, so the run gets as far as the window and fails there, before any
  // picture path is printed.
  fin = lancer({"--apercu", (sortie.chemin() / "a").string()}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(fin.code, 1);
  EXPECT_TRUE(fin.erreurs.starts_with("fenêtre indisponible : ")) << fin.erreurs;
  EXPECT_TRUE(fin.sortie.empty());
}

}  // namespace
