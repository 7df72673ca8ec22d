/*
 * Checks the French word order through the comparison function, the sort key and the comparator
 * given to std::sort. Base letters decide first, then accents, then case, and the raw bytes settle
 * what remains, so two different words don't compare equal.
 */
#include "vartel/core/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vartel::core {
namespace {

TEST(Collation, OrdresAttendus) {
  // Words in a row are strictly ascending. "coté" precedes "côte" because the accents are read
  // from the left and the second letter already differs. "ñandou" after "zèbre" shows that ñ is a
  // letter after z, not an accented n.
  const std::vector<std::vector<std::string>> suites = {
      {"cote", "coté", "côte", "côté"},
      {"a", "A", "à", "À"},
      {"paris", "Paris"},
      {"œuvre", "oeuvre"},
      {"æ", "ae"},
      {"zèbre", "ñandou"},
      {"mer", "mère"},
      {"mer", "merci"},
      {"ça", "Ça", "Çà", "cas"},
  };
  // Writing i + 1 < size() rather than i < size() - 1 keeps the unsigned arithmetic from wrapping
  // on an empty row.
  for (const auto& suite : suites)
    for (std::size_t i = 0; i + 1 < suite.size(); ++i)
      EXPECT_TRUE(french_compare(suite[i], suite[i + 1]) < 0) << suite[i] << " / " << suite[i + 1];
}

TEST(Collation, EgaliteSeulementPourDesMotsIdentiques) {
  EXPECT_TRUE(french_compare("été", "été") == 0);
  EXPECT_TRUE(french_compare("", "") == 0);
  // Same three levels, different bytes: the raw bytes decide.
  EXPECT_TRUE(french_compare("e\xCC\x81", "\xC3\xA9") != 0);
  EXPECT_TRUE(french_compare("b", "a") > 0);
}

TEST(Collation, Cle) {
  const FrenchSortKey cle = french_sort_key("Œuf-Ça");
  EXPECT_EQ(cle.base, "oeuf-ca");
  // Six entries match the six input characters, not the seven letters of base, where Œ became
  // "oe". The 5 at index 4 belongs to Ç.
  EXPECT_EQ(cle.accents, (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 0}));
  EXPECT_EQ(cle.casse, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0}));
  // İ lowercases to two characters: two accent entries for one case flag.
  const FrenchSortKey i_point = french_sort_key("\xC4\xB0");
  EXPECT_EQ(i_point.accents.size(), 2u);
  EXPECT_EQ(i_point.casse.size(), 1u);
}

TEST(Collation, UneListeMelangeeRevientDansLOrdreFrancais) {
  // Written out by hand from the three levels: base letters, then accents, then case.
  const std::vector<std::string> attendu = {"a",    "A",     "à",     "À",      "abbé",  "abbés", "æ",    "ae",
                                            "cote", "coté",  "côte",  "côté",   "mer",   "merci", "mère", "noel",
                                            "Noël", "œuvre", "oeuvre", "paris", "Paris", "zèle",  "ñ"};
  // The fixed seed repeats the same shuffles from run to run, so a failure can be reproduced.
  std::mt19937 alea(12345);
  for (int tour = 0; tour < 50; ++tour) {
    std::vector<std::string> melange = attendu;
    std::shuffle(melange.begin(), melange.end(), alea);
    std::sort(melange.begin(), melange.end(), FrenchLess{});
    ASSERT_EQ(melange, attendu);
  }
}

}  // namespace
}  // namespace vartel::core
