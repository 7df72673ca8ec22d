// The built-in dictionary: its composition, and the classes it gives the engine with the
// built-in recognition model.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "vartel/base/utf8.h"
#include "vartel/ocr/modeles.h"
#include "vartel/ocr/moteur.h"

namespace {

using vartel::ocr::dictionnaire_integre;

// The dictionary's lines, each decoded to its code points.
std::vector<std::u32string> lignes() {
  // Splits on newlines and drops a last piece that has no newline after it, so a count of 502
  // lines also proves that each of them is terminated.
  const std::string_view texte = dictionnaire_integre();
  std::vector<std::u32string> sortie;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    const std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) break;
    std::u32string l;
    // The loop has no increment of its own: the decoder moves pos past each code point it reads.
    // Cutting the text at fin keeps a truncated sequence from reading on into the next line.
    for (std::size_t pos = debut; pos < fin;) l.push_back(vartel::decoder_point(texte.substr(0, fin), pos));
    sortie.push_back(l);
    debut = fin + 1;
  }
  return sortie;
}

TEST(Dictionnaire, FiveHundredTwoCharactersAsciiFirstThenByCodePoint) {
  const std::string_view texte = dictionnaire_integre();
  // The size is in bytes, newlines included: 502 of them are line ends, which leaves 1132 for the
  // UTF-8 characters themselves.
  EXPECT_EQ(texte.size(), 1634u);
  ASSERT_FALSE(texte.empty());
  EXPECT_EQ(texte.back(), '\n');
  const auto l = lignes();
  ASSERT_EQ(l.size(), 502u);
  for (std::size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i].size(), 1u) << "line " << i + 1;
  // '!' to '~' is 0x21 to 0x7E, 94 characters at indexes 0 to 93, which is why the next loop
  // starts at 94.
  for (char32_t c = U'!'; c <= U'~'; ++c) EXPECT_EQ(l[c - U'!'][0], c);
  for (std::size_t i = 94; i < l.size(); ++i) {
    EXPECT_GT(l[i][0], U'\x7f') << "line " << i + 1;
    if (i > 94) EXPECT_GT(l[i][0], l[i - 1][0]) << "line " << i + 1;  // increasing, so no repeat
  }
}

TEST(Dictionnaire, HoldsWhatFrenchTextWrites) {
  std::set<char32_t> present;
  for (const auto& l : lignes()) present.insert(l[0]);
  const std::u32string francais =
      U"àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ«»‹›“”‘’„–—…€°§¶†‡•№™½¼¾²³←→≤≥≠×÷";
  for (char32_t c : francais) EXPECT_TRUE(present.count(c)) << "U+" << std::hex << static_cast<unsigned>(c);
  // Eleven currency signs besides the dollar.
  const std::u32string monnaies = U"¢£¤¥₣₤₦₩₪€₹";
  EXPECT_EQ(std::count_if(monnaies.begin(), monnaies.end(), [&](char32_t c) { return present.count(c) > 0; }), 11);
}

TEST(Dictionnaire, MatchesTheRecognitionModelsClasses) {
  auto e = vartel::ocr::OcrEngine::nouveau(vartel::ocr::modele_detection(), vartel::ocr::modele_reconnaissance(),
                                           dictionnaire_integre());
  ASSERT_TRUE(e.ok()) << e.erreur().affichage();
  // The engine adds two classes to the 502 lines: U'\0' at index 0, which shifts each character up
  // by one, and a space at 503, after the last line.
  ASSERT_EQ(e->dictionary.size(), 504u);
  EXPECT_EQ(e->dictionary[0], U'\0');
  EXPECT_EQ(e->dictionary[1], U'!');
  EXPECT_EQ(e->dictionary[503], U' ');
  const vartel::ocr::FormeEntree forme{1, 3, 48, 320};
  // An input 320 wide comes out as 40 steps, one for 8 columns, and the last dimension must equal
  // the dictionary's size for a class index to name a character.
  auto y = e->recognition.run(forme, std::vector<float>(3 * 48 * 320, 1.0f));
  ASSERT_TRUE(y.ok()) << y.erreur().affichage();
  EXPECT_EQ(y->forme, (std::vector<std::size_t>{1, 40, 504}));
}

}  // namespace
