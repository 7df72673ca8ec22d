// Functions called through the stubs of vartel_lien_differe: the library is opened at the first
// call, every kind of argument reaches it, concurrent first calls all land, asked ahead it says
// whether it is complete, and a function the library lacks stops the program with its name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vartel/base/lien_differe.h"

extern "C" {
long essai_somme(long, long, long, long, long, long, long, long);
double essai_melange(double, int, float, double, double, double, double, double, double, double);
int essai_formater(char*, unsigned long, const char*, ...);
void essai_absente();
int essai_present();
}

VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_essai);
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_essai_complet);
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_introuvable);

namespace {

bool ouverte() {
  void* poignee = dlopen(VARTEL_BIBLIOTHEQUE_ESSAI, RTLD_LAZY | RTLD_NOLOAD);
  if (poignee) dlclose(poignee);
  return poignee != nullptr;
}

TEST(LienDiffere, LaBibliothequeSOuvreAuPremierAppelEtChaqueArgumentArrive) {
  EXPECT_FALSE(ouverte());
  EXPECT_EQ(essai_somme(1, 2, 3, 4, 5, 6, 7, 8), 204);
  EXPECT_TRUE(ouverte());
  EXPECT_EQ(essai_somme(8, 7, 6, 5, 4, 3, 2, 1), 120);
  EXPECT_DOUBLE_EQ(essai_melange(1, 2, 3, 4, 5, 6, 7, 8, 9, 1), 1987654321.0);
  char tampon[64];
  // Variadic: %al, the count of vector registers used, must survive the first call.
  ASSERT_EQ(essai_formater(tampon, sizeof tampon, "%d %.2f %s %.1f", 7, 2.5, "mot", -1.25), 15);
  EXPECT_STREQ(tampon, "7 2.50 mot -1.2");
}

TEST(LienDiffere, DesPremiersAppelsSimultanesAboutissentTous) {
  constexpr int kFils = 16;
  std::atomic<int> prets{0}, justes{0};
  std::vector<std::thread> fils;
  for (int k = 0; k < kFils; ++k)
    fils.emplace_back([&, k] {
      for (++prets; prets < kFils;) {
      }
      char tampon[32];
      const bool somme = essai_somme(k, 0, 0, 0, 0, 0, 0, 1) == k + 8;
      const bool texte = essai_formater(tampon, sizeof tampon, "%d/%.1f", k, 0.5) > 0 &&
                         std::string(tampon) == std::to_string(k) + "/0.5";
      if (somme && texte) ++justes;
    });
  for (auto& f : fils) f.join();
  EXPECT_EQ(justes, kFils);
}

// Asked ahead, the answer says whether every listed function is there, and stops nothing.
TEST(LienDiffere, DemandeeDAvanceLaBibliothequeDitSiElleEstComplete) {
  EXPECT_FALSE(vartel_lien_introuvable_disponible());
  EXPECT_FALSE(vartel_lien_essai_disponible());  // it lacks essai_absente
  EXPECT_TRUE(ouverte());
  EXPECT_TRUE(vartel_lien_essai_complet_disponible());
  EXPECT_EQ(essai_present(), 42);
  EXPECT_EQ(essai_somme(1, 1, 1, 1, 1, 1, 1, 1), 36);
}

TEST(LienDiffere, UneFonctionAbsenteArreteLeProgrammeEnLaNommant) {
  EXPECT_EXIT(essai_absente(), testing::ExitedWithCode(127), "fonction essai_absente absente de .*vartel_essai_lien");
}

}  // namespace
