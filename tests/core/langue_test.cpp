#include "vartel/core/langue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vartel::core {
namespace {

TEST(Langue, AnglaisOuFrancais) {
  struct Cas {
    std::string texte;
    bool defaut;
    bool anglais;
  };
  const std::vector<Cas> cas = {
      {"", false, false},
      {"", true, true},
      {"xyz 123", true, true},
      {"the cat is on the mat", false, true},
      {"c'est la vie", true, false},
      {"I love the café", false, false},
      {"I love the café", true, true},
      // Ten accented words give at most six signals: seven English words win.
      {"été été été été été été été été été été the and is are of to in", false, true},
      {"été été été été été été été été été été the and is are of to", false, false},
      {"LE Le le the and", false, false},
      {"the the É", false, true},
  };
  for (const Cas& c : cas) EXPECT_EQ(detect_english(c.texte, c.defaut), c.anglais) << c.texte;
}

TEST(Langue, ElisionsEtApostrophes) {
  // The French score of each text against its English words.
  struct Cas {
    std::string texte;
    bool anglais;
  };
  const std::vector<Cas> cas = {
      {"L\u2019été the", false},         // accent only: 1 against 1, default
      {"L\u2019ete the", true},          // ’ makes no elision: 0 against 1
      {"l'ete the and", true},           // elision alone: 1 against 2
      {"l'été the and", false},          // elision and accent: 2 against 2
      {"jusqu'à the and", true},         // apostrophe at position 5: accent only
      {"qu'il the", false},              // qu' elision: 1 against 1
      {"aujourd'hui2024 the", true},     // digits end the word; no signal
      {"x'y the", true},                 // x is no elision letter
  };
  for (const Cas& c : cas) EXPECT_EQ(detect_english(c.texte, false), c.anglais) << c.texte;
}

}  // namespace
}  // namespace vartel::core
