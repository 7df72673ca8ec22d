#include "vartel/core/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vartel::core {
namespace {

TEST(Unicode, GrappesEtendues) {
  struct Cas {
    std::string texte;
    std::vector<std::string> attendu;
  };
  const std::vector<Cas> cas = {
      {"", {}},
      {"abc", {"a", "b", "c"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"e\xCC\x81t\xC3\xA9", {"e\xCC\x81", "t", "\xC3\xA9"}},  // decomposed é, then precomposed é
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "!"}},  // emoji with skin tone
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"}},        // flag pair
  };
  for (const Cas& c : cas) {
    std::vector<std::string> obtenu;
    for (auto g : grappes(c.texte)) obtenu.emplace_back(g);
    EXPECT_EQ(obtenu, c.attendu) << c.texte;
  }
}

TEST(Unicode, MinusculesCompletesSansLocale) {
  EXPECT_EQ(minuscules("ÉCOLE Ça"), "école ça");
  EXPECT_EQ(minuscules("ΟΔΟΣ"), "οδος");          // final sigma
  EXPECT_EQ(minuscules("\xC4\xB0"), "i\xCC\x87");  // İ has a two-code-point lowercase
  std::string seul;
  ajouter_minuscule(seul, U'Σ');
  EXPECT_EQ(seul, "σ");
}

TEST(Unicode, RognerEspacesBlancs) {
  EXPECT_EQ(rogner("\u00A0\t mot \u202F\n"), "mot");
  EXPECT_EQ(rogner("   "), "");
  EXPECT_EQ(rogner("a b"), "a b");
  EXPECT_EQ(espaces_normalises("  Accord \u00A0 du\tverbe  "), "Accord du verbe");
}

TEST(Unicode, OctetsMalFormes) {
  EXPECT_EQ(utf8_valide("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8_valide("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // A lone byte at the end survives trimming as itself.
  EXPECT_EQ(rogner("x \xC3"), "x \xC3");
}

}  // namespace
}  // namespace vartel::core
