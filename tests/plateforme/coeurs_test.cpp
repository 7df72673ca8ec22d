/*
 * Pins a thread to the last core it may use, checks the set and the running core, then restores
 * the full set; refused requests must leave that set as it was.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vartel/plateforme/coeurs.h"

namespace {

using namespace vartel::plateforme;

// On a thread of its own, whose cores it changes.
TEST(Coeurs, UnFilLieResteSurSonCoeurEtSeDelie) {
  std::thread([] {
    const std::vector<int> tous = coeurs_permis();
    ASSERT_FALSE(tous.empty());
    const int c = tous.back();
    ASSERT_TRUE(lier_fil_courant(std::vector<int>{c}));
    EXPECT_EQ(coeurs_permis(), std::vector<int>{c});
    std::this_thread::yield();
    EXPECT_EQ(coeur_courant(), c);
    ASSERT_TRUE(lier_fil_courant(tous));
    EXPECT_EQ(coeurs_permis(), tous);
  }).join();
}

TEST(Coeurs, UneDemandeRefuseeNeChangeRien) {
  std::thread([] {
    const std::vector<int> tous = coeurs_permis();
    ASSERT_FALSE(tous.empty());
    // An empty list, a negative core and core 1048576; comparing after each one shows which
    // request changed the set.
    for (const std::vector<int>& refusee : {std::vector<int>{}, std::vector<int>{-1}, std::vector<int>{1 << 20}}) {
      EXPECT_FALSE(lier_fil_courant(refusee));
      EXPECT_EQ(coeurs_permis(), tous);
    }
  }).join();
}

}  // namespace
