/*
 * Checks the steps around the recognition model without running it: sizing and filling its input,
 * decoding its class probabilities into text, filtering the readings, and cutting a region out of
 * a page and mapping its boxes back. The decoding tests build their probabilities by hand, one row
 * of classes per step, against small dictionaries whose index 0 is the blank. Because inputs are
 * made up, each rule can be pinned on its exact boundary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vartel/ocr/reconnaissance.h"

using namespace vartel::ocr;

namespace {

// blank, a, b, é, space
const std::vector<char32_t> kDico = {U'\0', U'a', U'b', U'\u00E9', U' '};

// One step per class index, that class at probability p and the rest sharing what is left.
std::vector<float> pas(std::initializer_list<std::size_t> classes, std::size_t c = 5, float p = 0.9f) {
  // With the defaults, pas({1}) gives 0.025, 0.9, 0.025, 0.025, 0.025. A larger c makes room for
  // class indices that the five-entry dictionary does not have.
  std::vector<float> v;
  for (std::size_t k : classes) {
    for (std::size_t i = 0; i < c; ++i) v.push_back(i == k ? p : (1.0f - p) / static_cast<float>(c - 1));
  }
  return v;
}

}  // namespace

TEST(RecognitionWidth, ScaledTo48HighRoundedAndCapped) {
  struct Cas {
    std::uint32_t w, h, attendu;
  };
  // The width is w * 48 / h: 10 x 100 gives 4.8, so 5, and 5 x 96 gives 2.5, rounded up to 3. 2000
  // x 10 would give 9600 and stops at 4000, while 1 x 1000 would round to 0 and is held at 1.
  for (const Cas c : {Cas{200, 20, 480}, {10, 100, 5}, {2000, 10, 4000}, {1, 1000, 1}, {5, 96, 3},
                      {100, 48, 100}}) {
    EXPECT_EQ(recognition_width(c.w, c.h), c.attendu) << c.w << "x" << c.h;
  }
}

TEST(RecognitionInput, WidthRoundedUpToABucketAndFilledWithThePaper) {
  struct Cas {
    std::uint32_t largeur, seau;
  };
  // A width that is itself a bucket stays as it is, and the gaps grow with the width: 65 goes to
  // 96, 641 to 704, 1025 to 1280. The last bucket is the 4000 cap of recognition_width.
  for (const Cas c : {Cas{1, 64}, {64, 64}, {65, 96}, {385, 416}, {480, 480}, {481, 512}, {641, 704},
                      {1025, 1280}, {3585, 4000}, {3999, 4000}, {4000, 4000}})
    EXPECT_EQ(recognition_bucket(c.largeur), c.seau) << c.largeur;
  // a 10 × 100 cut of grey 200 with a black stroke in its middle: 5 × 48, run at 64, the
  // columns after it of the paper's grey
  GrayImage cut = GrayImage::blank(10, 100, 200);
  for (std::uint32_t y = 30; y < 70; ++y) cut.pixels[y * 10 + 5] = 0;
  const RecognitionInput e = recognition_input(cut);
  EXPECT_EQ(e.forme, (FormeEntree{1, 3, 48, 64}));
  ASSERT_EQ(e.valeurs.size(), 3u * 48 * 64);
  // Grey 0 to 255 is mapped onto -1 to 1, so 200 becomes about 0.569.
  const float papier = 200.0f / 127.5f - 1.0f;
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t y = 0; y < 48; ++y) {
      // The scaled cut fills columns 0 to 4, so the check starts at 5, the first filled one. The
      // values lie plane after plane, then row after row.
      for (std::size_t x = 5; x < 64; ++x) ASSERT_FLOAT_EQ(e.valeurs[p * 48 * 64 + y * 64 + x], papier) << p << "," << y << "," << x;
    }
  }
  EXPECT_EQ(recognition_input(GrayImage::blank(200, 20, 0)).forme, (FormeEntree{1, 3, 48, 480}));
  EXPECT_FLOAT_EQ(recognition_input(GrayImage::blank(200, 20, 0)).valeurs.back(), -1.0f);  // dark paper
}

TEST(Ctc, RepeatsBlanksAndOutOfRangeClasses) {
  struct Cas {
    const char* quoi;
    std::vector<float> valeurs;
    std::size_t classes;
    std::string texte;
  };
  // A repeat is merged unless another class comes between. A class outside the dictionary writes
  // nothing but still separates: 5 5 1 5 1 gives two letters. The accented literal is split in two
  // because the a after it would otherwise be read as another hexadecimal digit.
  const Cas cas[] = {
      {"a a blank a", pas({1, 1, 0, 1}), 5, "aa"},
      {"a a a", pas({1, 1, 1}), 5, "a"},
      {"a b a", pas({1, 2, 1}), 5, "aba"},
      {"accented letter in UTF-8", pas({3, 0, 1}), 5, "\xC3\xA9" "a"},
      {"class beyond the dictionary", pas({5, 5, 1, 5, 1}, 6), 6, "aa"},
      {"out-of-range class is still the previous one", pas({1, 6, 6, 1}, 7), 7, "aa"},
      {"only spaces", pas({4, 0, 4}), 5, ""},
      {"spaces are squeezed and trimmed", pas({4, 1, 4, 0, 4, 2, 4}), 5, "a b"},
      {"values run out before the steps", std::vector<float>{0, 0.9f, 0, 0, 0, 0, 0}, 5, "a"},
  };
  for (const Cas& c : cas) {
    // The last case holds 7 values for 5 classes, so 7 / 5 + 1 = 2 steps are announced. The first
    // gives the a; the second is incomplete and must add nothing, without a read past the end.
    const std::size_t etapes = c.valeurs.size() / c.classes + 1;  // one step more than the values hold
    EXPECT_EQ(decode_ctc(c.valeurs, etapes, c.classes, kDico).text, c.texte) << c.quoi;
  }
}

TEST(Ctc, TiesGoToTheFirstIndex) {
  const std::vector<float> egal = {0.1f, 0.4f, 0.4f, 0.1f, 0.0f};
  EXPECT_EQ(decode_ctc(egal, 1, 5, kDico).text, "a");
  // Blank has index 0, so a tie with a letter goes to blank and no character is written.
  const std::vector<float> blanc_d_abord = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(decode_ctc(blanc_d_abord, 1, 5, kDico).text, "");
}

TEST(Ctc, ConfidenceIsTheGeometricMeanOfEmittedCharacters) {
  std::vector<float> v = pas({1}, 5, 0.5f);
  const auto blanc = pas({0}, 5, 0.01f);  // blanks do not count
  v.insert(v.end(), blanc.begin(), blanc.end());
  const auto b = pas({2}, 5, 0.8f);
  v.insert(v.end(), b.begin(), b.end());
  const Decoded d = decode_ctc(v, 3, 5, kDico);
  EXPECT_EQ(d.text, "ab");
  // The characters were emitted at 0.5 and 0.8, hence the square root of 0.4, about 0.632. The
  // step between them adds neither a character nor a factor.
  EXPECT_NEAR(d.confidence, std::sqrt(0.5f * 0.8f), 1e-6f);
  EXPECT_EQ(decode_ctc(pas({0, 0}), 2, 5, kDico).confidence, 0.0f);
  // A zero probability is taken as the smallest normal float, not as -infinity.
  const std::vector<float> zero = {-1.0f, 0.0f, -1.0f, -1.0f, -1.0f};
  // The other classes stand at -1 so that the zero is the maximum and its letter is emitted.
  EXPECT_GT(decode_ctc(zero, 1, 5, kDico).confidence, 0.0f);
}

TEST(Ctc, ThresholdKeepsEqualConfidence) {
  struct Cas {
    float confiance;
    std::string texte;
    bool garde;
  };
  // The threshold itself is kept, and an empty text is dropped however high its confidence.
  for (const Cas& c : {Cas{0.55f, "a", true}, {0.5499f, "a", false}, {0.99f, "", false}, {0.0f, "a", false}}) {
    EXPECT_EQ(keep_reading({c.texte, c.confiance}, 0.55f), c.garde) << c.confiance << " '" << c.texte << "'";
  }
}

TEST(Region, OrderedClampedAndCutInsideThePage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Cas {
    const char* quoi;
    std::array<float, 4> region;
    std::uint32_t w, h;
    bool lue;
    RegionCut attendu;
  };
  // Edges are rounded outwards so that no touched pixel is lost: 0.26 and 0.74 of 10 pixels are
  // 2.6 and 7.4, cut from 2 to 8, 6 wide. A region without area gives no cut at all.
  const Cas cas[] = {
      {"reversed and out of range: read as (0.5, 0, 1, 1)", {1.2f, -1.0f, 0.5f, 2.0f}, 640, 200, true,
       {320, 0, 320, 200, 320, 0, 320, 200}},
      {"left half of 101 pixels: 51 wide", {0.0f, 0.0f, 0.5f, 1.0f}, 101, 10, true, {0, 0, 51, 10, 0, 0, 51, 10}},
      {"inner edges rounded outwards", {0.26f, 0.26f, 0.74f, 0.74f}, 10, 10, true, {2, 2, 6, 6, 2, 2, 6, 6}},
      {"NaN takes the other end: no width", {nan, 0.0f, 0.5f, 1.0f}, 100, 100, false, {}},
      {"infinities become 0: no width", {INFINITY, 0.0f, -INFINITY, 1.0f}, 100, 100, false, {}},
      {"no height", {0.0f, 0.3f, 1.0f, 0.3f}, 100, 100, false, {}},
  };
  for (const Cas& c : cas) {
    const auto r = region_cut(c.region, c.w, c.h);
    ASSERT_EQ(r.has_value(), c.lue) << c.quoi;
    if (!r) continue;
    const auto& a = c.attendu;
    EXPECT_EQ((std::array{r->cx, r->cy, r->cw, r->ch, r->left, r->top, r->width, r->height}),
              (std::array{a.cx, a.cy, a.cw, a.ch, a.left, a.top, a.width, a.height}))
        << c.quoi;
  }
}

TEST(Region, BoxesOfTheCutComeBackInPageFractions) {
  const auto cut = region_cut({0.0f, 0.0f, 0.5f, 1.0f}, 101, 10);
  ASSERT_TRUE(cut);
  // Half of the 101-pixel page is cut 51 wide, so x = 0.5 of the cut is pixel 25.5 of the page.
  // The right edge comes back as 51 / 101, slightly more than the 0.5 asked for.
  const auto b = cut_to_page({0.5f, 0.0f, 1.0f, 1.0f}, *cut, 101, 10);
  EXPECT_FLOAT_EQ(b[0], 25.5f / 101);
  EXPECT_FLOAT_EQ(b[2], 51.0f / 101);
  EXPECT_FLOAT_EQ(b[3], 1.0f);
  const auto droite = region_cut({0.5f, 0.5f, 1.0f, 1.0f}, 640, 200);
  ASSERT_TRUE(droite);
  const auto d = cut_to_page({0.0f, 0.0f, 1.0f, 1.0f}, *droite, 640, 200);
  EXPECT_FLOAT_EQ(d[0], 0.5f);
  EXPECT_FLOAT_EQ(d[1], 0.5f);
  EXPECT_FLOAT_EQ(d[2], 1.0f);
  EXPECT_FLOAT_EQ(d[3], 1.0f);
}

// blank, a, Ω (Greek), ⑧, space: a common letter and two rare classes.
const std::vector<char32_t> kDicoRares = {U'\0', U'a', U'\u03A9', U'\u2467', U' '};

TEST(Ctc, ARareClassWinsOnlyWhenTwiceAsLikelyAsTheBestOther) {
  const auto& dico = kDicoRares;
  struct Cas {
    const char* quoi;
    std::vector<float> pas;
    std::string texte;
  };
  // The unsure Ω has 0.5 against 0.3 for a, short of the 0.6 needed, so the letter is taken; the
  // sure one has 0.65 against 0.2. With two rare classes at 0.35, neither reaches twice the
  // blank's 0.3, and blank wins.
  for (const Cas& c : {Cas{"unsure Ω: the letter", {0.1f, 0.3f, 0.5f, 0.05f, 0.05f}, "a"},
                       Cas{"sure Ω", {0.1f, 0.2f, 0.65f, 0.0f, 0.05f}, "\u03A9"},
                       Cas{"unsure ⑧ over paper: nothing", {0.4f, 0.0f, 0.0f, 0.6f, 0.0f}, ""},
                       Cas{"one rare class against another rare one counts as neither", {0.3f, 0.0f, 0.35f, 0.35f, 0.0f}, ""}}) {
    EXPECT_EQ(decode_ctc(c.pas, 1, 5, dico).text, c.texte) << c.quoi;
  }
}

TEST(Ctc, ABoxFoundFromLoneInkKeepsOnlyAShortValueOfCommonCharacters) {
  const auto& dico = kDicoRares;
  struct Cas {
    const char* quoi;
    std::vector<float> valeurs;
    // Here pas is the number of steps, while in the list below it is the helper that builds the
    // values.
    std::size_t pas;
    std::uint32_t caracteres;
    bool rare, garde;
  };
  // Spaces count as characters: 1 0 1 4 1 decodes to "aa a", four characters, the longest value
  // kept here. The rare class at 0.9 is sure enough to be decoded, yet its presence alone has the
  // reading dropped.
  for (const Cas& c : {Cas{"one letter", pas({1}), 1, 1, false, true},
                       Cas{"four characters, a space among them", pas({1, 0, 1, 4, 1}), 5, 4, false, true},
                       Cas{"five characters: a word, not a lone value", pas({1, 0, 1, 0, 1, 4, 1}), 7, 5, false, false},
                       Cas{"a sure rare class: an icon's look", pas({2}), 1, 1, true, false}}) {
    const Decoded d = decode_ctc(c.valeurs, c.pas, 5, dico);
    EXPECT_EQ(d.characters, c.caracteres) << c.quoi;
    EXPECT_EQ(d.rare, c.rare) << c.quoi;
    EXPECT_EQ(keep_lone_ink_reading(d), c.garde) << c.quoi;
  }
}
