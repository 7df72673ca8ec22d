/*
 * Checks the text rules behind the rule catalogue: mapping a free rule label to a fixed
 * identifier, reducing a label to a grouping key, and trimming words and lines. Most tests walk a
 * table of inputs and expected values and print the input on failure. The catalogue test instead
 * pins the size and some positions of the table.
 */
#include "vartel/core/regles.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vartel::core {
namespace {

TEST(Regles, IdentifiantsDuCatalogue) {
  struct Cas {
    std::string regle;
    bool anglais;
    std::optional<std::string> id;
  };
  // Accents count when matching: "determinant" without its accent falls to accord-autres. An
  // identifier given as the label is accepted after trimming and in capitals, even an English one
  // with anglais false.
  const std::vector<Cas> cas = {
      {"Accord du participe passé avec avoir", false, "accord-participe-avoir"},
      {"Accord du determinant", false, "accord-autres"},
      {"Accord du déterminant", false, "accord-determinant"},
      {"Homophones : ou/où", false, "homophones-autres"},
      {"Its vs it\u2019s", true, "en-its-its"},
      {"EN-TYPO", false, "en-typo"},
      {"  mots-courants ", false, "mots-courants"},
      {"Les mots courants", false, std::nullopt},
      {"la / là", false, "homophones-la-la"},
      {"son / sont", false, "homophones-son-sont"},
      {"A / À", false, "homophones-a-a"},
      {"Subject-verb agreement", false, std::nullopt},
      {"Subject-verb agreement", true, "en-subject-verb-agreement"},
      {"agreement", true, std::nullopt},
      {"Emploi de \u2018n\u2019y\u2019", false, "homophones-ni-ny-si-sy"},
      {"Accord\u00A0du   verbe", false, "accord-sujet-verbe"},
      {"", false, std::nullopt},
  };
  for (const Cas& c : cas) {
    const auto id = catalogue_rule_id(c.regle, c.anglais);
    // Copying the id into a std::string gives both sides the same optional type, so a missing id
    // compares as nullopt.
    EXPECT_EQ(id ? std::optional<std::string>(*id) : std::nullopt, c.id) << c.regle;
  }
}

TEST(Regles, CatalogueFixe) {
  const auto lignes = rule_catalogue();
  ASSERT_EQ(lignes.size(), 54u);
  std::set<std::string_view> ids;
  for (const auto& l : lignes) ids.insert(l.id);
  EXPECT_EQ(ids.size(), 54u);
  // Rows 35 and 36 are the border between French and English, so inserting a row before them
  // breaks these checks.
  EXPECT_EQ(lignes[35].id, "coquille");
  EXPECT_EQ(lignes[35].langue, LangueRegle::fr);
  EXPECT_EQ(lignes[36].id, "en-their-there-theyre");
  EXPECT_EQ(lignes[36].langue, LangueRegle::en);
  EXPECT_TRUE(lignes[32].patterns.empty());
}

TEST(Regles, ClesDeRegle) {
  struct Cas {
    std::string regle;
    std::string cle;
    bool a_une_cle;
  };
  // The expected keys match the first non-empty piece between opening parentheses, then trimmed
  // and lowercased: "()" gives ")", and " (Accord)" gives a blank piece, hence "". A key needs a
  // letter or digit to count.
  const std::vector<Cas> cas = {
      {"Accord du participe (avec avoir)", "accord du participe", true},
      {"  Homophones  ", "homophones", true},
      {"(a/à) homophones", "a/à) homophones", true},
      {"()", ")", false},
      {" (Accord)", "", false},
      {"", "", false},
      {"(((", "(((", false},
      {"123", "123", true},
      {"ÉLISION", "élision", true},
      {"\u0663", "\u0663", true},  // an Arabic-Indic digit is numeric
      {"— ?", "— ?", false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(rule_key(c.regle), c.cle) << c.regle;
    EXPECT_EQ(has_rule_key(c.regle), c.a_une_cle) << c.regle;
  }
}

TEST(Regles, Rognages) {
  EXPECT_EQ(trim_word("«ça»,"), "«ça»");
  EXPECT_EQ(trim_word(" …"), "…");
  // Spaces and ";:.," go from both ends, but "!" and "?" stay.
  EXPECT_EQ(trim_word(" ;:.,mot!?, "), "mot!?");
  EXPECT_EQ(trim_punctuation("-tiret-"), "-tiret-");
  EXPECT_EQ(trim_horizontal("\nligne \t"), "\nligne");
  // The no-break space is trimmed, while a line ending stops the trimming and is kept.
  EXPECT_EQ(trim_horizontal("\u00A0 a\r\n"), "a\r\n");
  EXPECT_EQ(trim_horizontal(" \u2028x "), "\u2028x");
}

}  // namespace
}  // namespace vartel::core
