#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vartel/ocr/image.h"
#include "vartel/ocr/redressement.h"

using namespace vartel::ocr;

namespace {

// White page with dark straight lines, 3 pixels thick, sloping by `degres` (down to the right).
GrayImage lignes_inclinees(std::uint32_t w, std::uint32_t h, float degres, std::uint32_t pas = 30) {
  GrayImage img = GrayImage::blank(w, h);
  const double pente = std::tan(degres * std::numbers::pi / 180.0);
  for (std::uint32_t depart = pas; depart + pas < h; depart += pas) {
    for (std::uint32_t x = w / 10; x < w - w / 10; ++x) {
      const auto y = static_cast<std::int64_t>(std::lround(depart + (x - w / 2.0) * pente));
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        if (y + dy >= 0 && y + dy < h) img.pixels[static_cast<std::size_t>(y + dy) * w + x] = 0;
      }
    }
  }
  return img;
}

}  // namespace

TEST(Luma, WeightsOfTheThreeColours) {
  struct Cas {
    std::uint8_t r, g, b, gris;
  };
  for (const Cas c : {Cas{255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29}, {255, 255, 255, 255},
                      {0, 0, 0, 0}, {10, 20, 30, 18}}) {
    const GrayImage g = to_luma(RgbImage{1, 1, {c.r, c.g, c.b}});
    EXPECT_EQ(g.pixels.at(0), c.gris) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

// A page large enough for its rows to be shared among threads: every pixel as alone.
TEST(Luma, APageSharedByRowsGivesEachPixelItsOwnGrey) {
  const std::uint32_t w = 701, h = 409;
  RgbImage rgb{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  const GrayImage g = to_luma(rgb);
  ASSERT_EQ(g.pixels.size(), static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < g.pixels.size(); ++i) {
    const std::uint8_t* p = &rgb.pixels[3 * i];
    ASSERT_EQ(g.pixels[i], to_luma(RgbImage{1, 1, {p[0], p[1], p[2]}}).pixels[0]) << "pixel " << i;
  }
}

TEST(Resize, KeepsFlatGreyAndHitsTheAskedSize) {
  const GrayImage plat = GrayImage::blank(37, 23, 128);
  struct Cas {
    std::uint32_t w, h;
    Filter f;
  };
  for (const Cas c : {Cas{1000, 621, Filter::Triangle}, {10, 7, Filter::Triangle}, {960, 3, Filter::Lanczos3},
                      {5, 48, Filter::Lanczos3}, {1, 1, Filter::Lanczos3}}) {
    const GrayImage r = resize(plat, c.w, c.h, c.f);
    ASSERT_EQ(r.width, c.w);
    ASSERT_EQ(r.height, c.h);
    for (std::uint8_t v : r.pixels) ASSERT_EQ(v, 128);
  }
}

TEST(Resize, ShrinkingAveragesAndLanczosStaysInBytes) {
  // A hard black/white edge: values stay in 0..255 despite the filter's negative lobes.
  GrayImage bord = GrayImage::blank(64, 8);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) bord.pixels[y * 64 + x] = 0;
  const GrayImage petit = resize(bord, 16, 2, Filter::Triangle);
  EXPECT_EQ(petit.at(0, 0), 0);
  EXPECT_EQ(petit.at(15, 1), 255);
  const GrayImage grand = resize(bord, 200, 20, Filter::Lanczos3);
  EXPECT_EQ(grand.at(0, 10), 0);
  EXPECT_EQ(grand.at(199, 10), 255);
  // Stripes one pixel wide halved with the triangle filter come out mid-grey.
  GrayImage rayures = GrayImage::blank(64, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 64; x += 2) rayures.pixels[y * 64 + x] = 0;
  const GrayImage moitie = resize(rayures, 32, 4, Filter::Triangle);
  EXPECT_NEAR(moitie.at(16, 2), 128, 2);
}

TEST(Skew, DrawnLinesGiveTheirSlope) {
  for (float angle : {-5.0f, 0.0f, 3.0f, 0.7f, -9.5f}) {
    EXPECT_NEAR(estimate_skew_degrees(lignes_inclinees(800, 600, angle)), angle, 0.21f) << angle;
  }
}

TEST(Skew, NothingToMeasureGivesZero) {
  struct Cas {
    GrayImage img;
    const char* quoi;
  };
  const Cas cas[] = {{GrayImage::blank(500, 300), "white page"},
                     {GrayImage::blank(1, 400, 0), "one pixel wide"},
                     {GrayImage::blank(3000, 1, 0), "one pixel tall"},
                     {GrayImage::blank(200, 200, 0), "black page"}};
  for (const Cas& c : cas) EXPECT_EQ(estimate_skew_degrees(c.img), 0.0f) << c.quoi;
  const GrayImage blanc = GrayImage::blank(500, 300);
  EXPECT_EQ(deskew(blanc).pixels, blanc.pixels);
}

TEST(Skew, EqualScoresKeepTheMostNegativeAngle) {
  // A single dark dot scores the same at every angle.
  GrayImage point = GrayImage::blank(1000, 100);
  point.pixels[50 * 1000 + 500] = 0;
  EXPECT_EQ(estimate_skew_degrees(point), -10.0f);
}

TEST(Skew, TallNarrowPageIsMeasuredOnABoundedCopy) {
  // Unbounded, the copy would be 1000 × 12000 with a 96 MB integral image: it is measured on
  // a narrower one.
  const GrayImage haute = lignes_inclinees(500, 6000, 3.0f, 40);
  EXPECT_NEAR(estimate_skew_degrees(haute), 3.0f, 0.21f);
  // Extremely thin strips end without trouble.
  EXPECT_EQ(estimate_skew_degrees(GrayImage::blank(2, 2'000'000)), 0.0f);
}

TEST(Skew, TallPageOfModerateAreaKeepsTheFullWidthCopy) {
  // 900 × 4200 gives a 1000 × 4666 copy, small enough: measured at full width, as any page.
  EXPECT_EQ(estimate_skew_degrees(lignes_inclinees(900, 4200, 2.5f)), 2.5f);
}

TEST(Deskew, TurnsSlopedLinesBackAndFillsCornersWhite) {
  const GrayImage penchee = lignes_inclinees(800, 600, 3.0f);
  GrayImage avec_coins = penchee;
  for (auto& v : avec_coins.pixels) v = v == 255 ? 200 : v;  // no white left but from outside
  const GrayImage droite = deskew(avec_coins);
  EXPECT_NEAR(estimate_skew_degrees(droite), 0.0f, 0.11f);
  EXPECT_EQ(droite.at(0, 0), 255);
  EXPECT_EQ(droite.at(799, 599), 255);
  EXPECT_EQ(droite.at(400, 315), 200);
}

TEST(Rotation, ZeroAndHalfTurn) {
  GrayImage img{5, 3, {}};
  for (std::uint8_t i = 0; i < 15; ++i) img.pixels.push_back(static_cast<std::uint8_t>(i * 10));
  EXPECT_EQ(rotate_about_centre(img, 0.0f).pixels, img.pixels);
  const GrayImage tournee = rotate_about_centre(img, std::numbers::pi_v<float>);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(tournee.at(x, y), img.at(4 - x, 2 - y)) << x << "," << y;
}

TEST(Bilinear, NeighboursWeightsAndWhiteOutside) {
  const GrayImage img{2, 2, {0, 100, 200, 50}};
  struct Cas {
    float x, y;
    std::uint8_t attendu;
  };
  for (const Cas c : {Cas{0, 0, 0}, {1, 0, 100}, {0, 1, 200}, {1, 1, 50}, {0.5f, 0, 50}, {0.5f, 0.5f, 88},
                      {0, 0.25f, 50}, {-0.5f, 0, 128}, {-1, -1, 255}, {5, 0, 255}, {1.5f, 1, 153}}) {
    EXPECT_EQ(sample_bilinear(img, c.x, c.y), c.attendu) << c.x << "," << c.y;
  }
}

TEST(Deskew, ALoneCharacterIsNotTurnedForTheSlopeOfItsStrokes) {
  // a slash alone in a cell: its stroke alone would give a slope of several degrees
  GrayImage cellule = GrayImage::blank(72, 30, 43);
  for (std::uint32_t y = 8; y < 22; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) cellule.pixels[y * 72 + 40 - (y - 8) / 2 + x] = 232;
  ASSERT_NE(estimate_skew_degrees(cellule), 0.0f);
  EXPECT_FALSE(slope_measurable(cellule));
  EXPECT_EQ(deskew(cellule).pixels, cellule.pixels);
  // sloped lines of text wider than that are measured and turned
  const GrayImage penchee = lignes_inclinees(800, 600, 3.0f);
  EXPECT_TRUE(slope_measurable(penchee));
  EXPECT_NE(deskew(penchee).pixels, penchee.pixels);
}
