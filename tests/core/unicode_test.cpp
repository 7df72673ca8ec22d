#include "vartel/core/unicode.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>
#include <random>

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
  EXPECT_EQ(rogner("x \xE2\x82"), "x \xE2\x82");
}

// One U+FFFD for each maximal ill-formed part: the longest start of a well-formed sequence, or
// else one byte (Unicode's own example among them).
TEST(Unicode, UnRemplacementParPartieMalFormeeMaximale) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cas[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xE2\x82" "x", r + "x"},
      {"\xF0\x9F\x98", r},
      {"\xE0\x80\x80", r + r + r},  // overlong: the second byte is out of range
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xC0\xAF", r + r},
      {"\xEF\xBF\xBD", r},  // a real U+FFFD stays as it is
  };
  for (const auto& [entree, attendu] : cas) EXPECT_EQ(utf8_valide(entree), attendu);
}

std::vector<std::string> grappes_selon_icu(const std::string& texte) {
  UErrorCode statut = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), statut));
  UText* u = utext_openUTF8(nullptr, texte.data(), static_cast<int64_t>(texte.size()), &statut);
  it->setText(u, statut);
  std::vector<std::string> liste;
  int32_t debut = it->first();
  for (int32_t fin = it->next(); fin != icu::BreakIterator::DONE; fin = it->next()) {
    liste.push_back(texte.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(fin - debut)));
    debut = fin;
  }
  utext_close(u);
  return liste;
}

// Random mixes of Latin text and of everything that joins clusters must segment exactly
// as ICU does on the whole text.
TEST(Unicode, GrappesCommeICUSurDesTextesMelanges) {
  const std::vector<std::string> morceaux = {
      "a", "É", "é", " ", "\u00A0", "\u202F", "\r", "\n", "\t", "\u2019", "\u2026", "€", "©", "\u00AD",
      "\u0301", "\u0308", "\u200D", "\u200C", "\uFE0F", "\u20E3", "\U0001F44D", "\U0001F3FD", "\U0001F1EB",
      "\U0001F1F7", "\u0600", "\u0915", "\u093F", "\u094D", "\u1100", "\u1161", "\u11A8", "\uAC00",
      "\u2028", "\u202E", "\u3000", "\u4E2D", "1", "\u0E33", "\U0001F468", "\u2764", "\x7F"};
  std::mt19937 alea(99);
  std::uniform_int_distribution<std::size_t> choix(0, morceaux.size() - 1);
  std::uniform_int_distribution<int> longueur(0, 12);
  for (int tour = 0; tour < 20'000; ++tour) {
    std::string texte;
    for (int k = longueur(alea); k > 0; --k) texte += morceaux[choix(alea)];
    std::vector<std::string> obtenu;
    for (auto g : grappes(texte)) obtenu.emplace_back(g);
    ASSERT_EQ(obtenu, grappes_selon_icu(texte)) << texte;
  }
}

}  // namespace
}  // namespace vartel::core

// Latin-1's white space is told without ICU: it must be ICU's answer, point for point.
TEST(Unicode, EspacesBlancsLatin1CommeICU) {
  for (char32_t p = 0; p < 0x180; ++p)
    EXPECT_EQ(vartel::core::est_espace_blanc(p), static_cast<bool>(u_hasBinaryProperty(static_cast<UChar32>(p), UCHAR_WHITE_SPACE)))
        << std::hex << static_cast<unsigned>(p);
  EXPECT_TRUE(vartel::core::est_espace_blanc(U'\u202F'));  // past Latin-1: ICU's
  EXPECT_FALSE(vartel::core::est_espace_blanc(U'\u200B'));
}
