#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vartel/ocr/detection.h"

using namespace vartel::ocr;

namespace {

struct Carte {
  std::size_t lignes, colonnes;
  std::vector<float> p;
  Carte(std::size_t l, std::size_t c) : lignes(l), colonnes(c), p(l * c, 0.0f) {}
  void remplir(std::size_t x, std::size_t y, std::size_t w, std::size_t h, float v) {
    for (std::size_t j = y; j < y + h; ++j)
      for (std::size_t i = x; i < x + w; ++i) p[j * colonnes + i] = v;
  }
  std::vector<std::array<float, 4>> boites() const { return candidate_boxes(p, lignes, colonnes); }
};

}  // namespace

TEST(DetectionSize, ScaledToAtMost960AndPaddedTo32) {
  struct Cas {
    std::uint32_t w, h;
    float r;
    std::uint32_t tw, th, pw, ph;
  };
  for (const Cas c : {Cas{100, 50, 1.0f, 100, 50, 128, 64}, {1920, 1080, 0.5f, 960, 540, 960, 544},
                      {5000, 2, 0.192f, 960, 1, 960, 32}, {960, 960, 1.0f, 960, 960, 960, 960},
                      {1, 100000, 0.0096f, 1, 960, 32, 960}, {32, 33, 1.0f, 32, 33, 32, 64}}) {
    const DetectionSize t = detection_size(c.w, c.h);
    EXPECT_FLOAT_EQ(t.r, c.r) << c.w << "x" << c.h;
    EXPECT_EQ(t.tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(t.th, c.th) << c.w << "x" << c.h;
    EXPECT_EQ(t.pw, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(t.ph, c.ph) << c.w << "x" << c.h;
  }
}

TEST(DetectionInput, NormalisedPlanesWithPaddingOfBlack) {
  const DetectionSize t = detection_size(2, 1);  // padded to 32 × 32
  const GrayImage img{2, 1, {255, 0}};
  const std::vector<float> v = detection_input(img, t);
  ASSERT_EQ(v.size(), 3u * 32 * 32);
  const float moyenne[3] = {0.485f, 0.456f, 0.406f}, ecart[3] = {0.229f, 0.224f, 0.225f};
  for (int p = 0; p < 3; ++p) {
    const float* plan = v.data() + p * 32 * 32;
    EXPECT_FLOAT_EQ(plan[0], (1.0f - moyenne[p]) / ecart[p]);
    EXPECT_FLOAT_EQ(plan[1], -moyenne[p] / ecart[p]);
    EXPECT_FLOAT_EQ(plan[2], -moyenne[p] / ecart[p]);       // padding column
    EXPECT_FLOAT_EQ(plan[32 * 31], -moyenne[p] / ecart[p]);  // padding row
  }
}

TEST(Components, SquareIsWidenedByAreaOverPerimeter) {
  Carte c(20, 20);
  c.remplir(5, 7, 3, 3, 0.7f);
  const auto b = c.boites();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FLOAT_EQ(b[0][0], 5 - 1.125f);
  EXPECT_FLOAT_EQ(b[0][1], 7 - 1.125f);
  EXPECT_FLOAT_EQ(b[0][2], 8 + 1.125f);
  EXPECT_FLOAT_EQ(b[0][3], 10 + 1.125f);
}

TEST(Components, WhichRegionsGiveBoxes) {
  struct Cas {
    const char* quoi;
    std::size_t x, y, w, h;
    float v;
    std::size_t boites;
  };
  for (const Cas k : {Cas{"two rows high", 2, 2, 10, 2, 0.99f, 0}, {"two columns wide", 2, 2, 2, 10, 0.99f, 0},
                      {"exactly 0.3 is not text", 2, 2, 5, 5, 0.3f, 0}, {"mean exactly 0.6 is kept", 2, 2, 3, 3, 0.6f, 1},
                      {"mean below 0.6", 2, 2, 5, 5, 0.59f, 0}, {"strong", 2, 2, 9, 4, 0.9f, 1}}) {
    Carte c(16, 16);
    c.remplir(k.x, k.y, k.w, k.h, k.v);
    EXPECT_EQ(c.boites().size(), k.boites) << k.quoi;
  }
}

TEST(Components, MeanCountsTheWholeBoundingRectangle) {
  // An L shape: its rectangle holds 9 pixels of which 4 are empty, mean 5 × 0.9 / 9 = 0.5.
  Carte l(10, 10);
  l.remplir(1, 1, 1, 3, 0.9f);
  l.remplir(1, 3, 3, 1, 0.9f);
  EXPECT_TRUE(l.boites().empty());
  // Holes inside a strong region do not break it.
  Carte troue(10, 10);
  troue.remplir(1, 1, 5, 5, 0.9f);
  troue.remplir(3, 3, 1, 1, 0.0f);
  EXPECT_EQ(troue.boites().size(), 1u);
}

TEST(Components, DiagonalNeighboursDoNotJoinAndOrderIsRaster) {
  Carte c(20, 20);
  c.remplir(10, 2, 3, 3, 0.9f);  // seed at row 2
  c.remplir(7, 5, 3, 3, 0.9f);   // touches the first only at a corner, seed at row 5
  c.remplir(1, 3, 3, 3, 0.9f);   // seed at row 3
  const auto b = c.boites();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_FLOAT_EQ(b[0][0], 10 - 1.125f);
  EXPECT_FLOAT_EQ(b[1][0], 1 - 1.125f);
  EXPECT_FLOAT_EQ(b[2][0], 7 - 1.125f);
}

TEST(Components, AtMostAThousandCandidates) {
  Carte c(4 * 40, 4 * 30);  // 1,200 separate 3 × 3 squares
  for (std::size_t y = 0; y < 40; ++y)
    for (std::size_t x = 0; x < 30; ++x) c.remplir(x * 4, y * 4, 3, 3, 0.9f);
  EXPECT_EQ(c.boites().size(), 1000u);
}

TEST(MapBack, RoundsClampsAndDropsThinBoxes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Cas {
    std::array<float, 4> c;
    float r;
    bool garde;
    DetectedBox attendu;
  };
  const Cas cas[] = {
      {{10.25f, 5.0f, 20.5f, 7.5f}, 0.5f, true, {21, 10, 41, 15}},   // 20.5 and 41.0, halves away
      {{-3.0f, -1.0f, 80.0f, 60.0f}, 1.0f, true, {0, 0, 64, 48}},    // clamped to the page
      {{nan, 2.0f, 10.0f, 9.0f}, 1.0f, true, {0, 2, 10, 9}},         // NaN gives 0
      {{10.0f, 0.0f, 11.0f, 10.0f}, 1.0f, false, {}},                 // one pixel wide
      {{10.0f, 5.0f, 12.0f, 6.4f}, 1.0f, false, {}},                  // one pixel high once rounded
      {{70.0f, 5.0f, 90.0f, 20.0f}, 1.0f, false, {}},                 // entirely right of the page
  };
  for (const Cas& k : cas) {
    const std::array<float, 4> un[] = {k.c};
    const auto b = map_back(un, k.r, 64, 48);
    ASSERT_EQ(b.size(), k.garde ? 1u : 0u) << k.c[0] << "," << k.c[1] << "," << k.c[2] << "," << k.c[3];
    if (k.garde) {
      EXPECT_EQ(b[0], k.attendu);
    }
  }
}

TEST(MapBack, OnlyTheFirstThousandAreRead) {
  std::vector<std::array<float, 4>> candidats(1000, {0.0f, 0.0f, 1.0f, 1.0f});  // all dropped later
  candidats.push_back({0.0f, 0.0f, 10.0f, 10.0f});
  EXPECT_TRUE(map_back(candidats, 1.0f, 64, 64).empty());
}

TEST(Shape, WrittenAsABracketedList) {
  const std::size_t forme[] = {1, 2, 64, 64};
  EXPECT_EQ(format_shape(forme), "[1, 2, 64, 64]");
  EXPECT_EQ(format_shape({}), "[]");
}

TEST(Tiles, EqualOverlappingTilesEndingAtThePageEdge) {
  struct Cas {
    std::uint32_t w, h;
    std::vector<std::uint32_t> xs, ys;
  };
  for (const Cas& c : {Cas{960, 960, {0}, {0}}, Cas{1000, 500, {0, 40}, {0}},
                       Cas{3266, 2449, {0, 768, 1537, 2306}, {0, 744, 1489}}}) {
    const auto tuiles = detection_tiles(c.w, c.h);
    ASSERT_EQ(tuiles.size(), c.xs.size() * c.ys.size()) << c.w << "x" << c.h;
    for (std::size_t i = 0; i < tuiles.size(); ++i) {
      const DetectionTile& t = tuiles[i];
      EXPECT_EQ(t.x, c.xs[i % c.xs.size()]) << c.w << "x" << c.h << " tile " << i;
      EXPECT_EQ(t.y, c.ys[i / c.xs.size()]) << c.w << "x" << c.h << " tile " << i;
      EXPECT_EQ(t.width, std::min(960u, c.w));
      EXPECT_EQ(t.height, std::min(960u, c.h));
      if (i % c.xs.size()) {
        EXPECT_GE(tuiles[i - 1].x + 960, t.x + 160) << "overlap";  // lines 80 high lie whole
      }
    }
    EXPECT_EQ(tuiles.back().x + tuiles.back().width, c.w);
    EXPECT_EQ(tuiles.back().y + tuiles.back().height, c.h);
  }
}

TEST(Tiles, PiecesOfALineMergeAndCutBoxesAreLeftToTheTileHoldingThemWhole) {
  // two tiles side by side, and a third below the first
  const std::vector<DetectionTile> tuiles = {{0, 0, 960, 960}, {800, 0, 960, 960}, {0, 800, 960, 960}};
  const std::vector<std::vector<DetectedBox>> boites = {
      {{700, 100, 960, 120},   // a line running out at the right edge
       {820, 300, 900, 320},   // a word in the overlap, seen by both tiles
       {10, 950, 200, 960}},   // cut by the first tile's bottom edge
      {{800, 101, 1300, 121},  // the same line's other piece
       {820, 300, 900, 320},
       {1000, 118, 1100, 140}},  // the line below, sharing columns but few rows
      {{10, 940, 200, 975}}};    // the cut line, whole
  const auto fusion = merge_tiles(tuiles, boites);
  const std::vector<DetectedBox> attendu = {{700, 100, 1300, 121}, {1000, 118, 1100, 140}, {820, 300, 900, 320},
                                            {10, 940, 200, 975}};
  EXPECT_EQ(fusion, attendu);
}

TEST(Tiles, TallTextOfTheWholePageReplacesItsTiledPieces) {
  const std::vector<DetectedBox> page = {{100, 100, 2000, 300}, {100, 400, 900, 420}};  // a title, a small line
  std::vector<DetectedBox> tuiles = {{100, 120, 950, 290}, {900, 110, 2000, 280}, {100, 400, 900, 421}};
  const auto gardees = keep_tall_boxes(page, tuiles);
  const std::vector<DetectedBox> attendu = {{100, 400, 900, 421}, {100, 100, 2000, 300}};
  EXPECT_EQ(gardees, attendu);
}

TEST(Tiles, TextLeftOutIsInkOutsideEveryBox) {
  GrayImage page = GrayImage::blank(400, 200, 250);
  auto encre = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) page.pixels[y * 400 + x] = 20;
  };
  encre(20, 20, 380, 40);
  encre(20, 100, 380, 120);
  const std::vector<DetectedBox> deux = {{10, 15, 390, 45}, {10, 95, 390, 125}}, une = {{10, 15, 390, 45}};
  EXPECT_FALSE(text_left_out(page, deux));
  EXPECT_TRUE(text_left_out(page, une));
  EXPECT_TRUE(text_left_out(page, {}));
  encre(200, 160, 206, 166);  // a speck outside: not text
  EXPECT_FALSE(text_left_out(page, deux));
}

TEST(Tiles, LinesTooSmallAtTheMapsScale) {
  const std::vector<DetectedBox> lignes = {{0, 0, 500, 24}, {0, 30, 500, 54}, {0, 60, 40, 100}};
  EXPECT_FALSE(lines_too_small(lignes, 1.0f));
  EXPECT_FALSE(lines_too_small(lignes, 0.7f));  // 24 rows: 16.8 in the map
  EXPECT_TRUE(lines_too_small(lignes, 0.5f));   // 12
  EXPECT_FALSE(lines_too_small({}, 0.5f));
}

TEST(Growth, ToTheAccentsAndDescendersNeverIntoTheNextLineOrABorder) {
  GrayImage page = GrayImage::blank(200, 200, 255);
  auto encre = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) page.pixels[y * 200 + x] = 0;
  };
  // 40 rows high, its ink 28: ink looked for up to 14 rows above and 8 below, 4 rows of paper
  // kept past it
  const DetectedBox b{20, 60, 180, 100};
  encre(40, 66, 160, 94);
  encre(50, 52, 56, 56);   // an accent over a capital, cut by the box
  encre(60, 100, 66, 104);  // a descender
  struct Cas {
    const char* quoi;
    std::vector<DetectedBox> autres;
    std::vector<std::array<std::uint32_t, 4>> encres;
    std::uint32_t y0, y1;
  };
  for (const Cas& c : {Cas{"free paper", {}, {}, 48, 108},
                       // the line below grows up over its own accents first, to this line as found
                       Cas{"the line above as found, the line below as grown", {{20, 10, 180, 54}, {20, 103, 180, 140}}, {}, 54, 100},
                       Cas{"a border above", {}, {{0, 50, 200, 51}}, 51, 108},
                       Cas{"a border below", {}, {{20, 102, 180, 103}}, 48, 102}}) {
    GrayImage p = page;
    for (const auto& e : c.encres)
      for (std::uint32_t y = e[1]; y < e[3]; ++y)
        for (std::uint32_t x = e[0]; x < e[2]; ++x) p.pixels[y * 200 + x] = 0;
    std::vector<DetectedBox> boites = {b};
    boites.insert(boites.end(), c.autres.begin(), c.autres.end());
    const auto grandies = grow_boxes(p, boites);
    EXPECT_EQ(grandies[0].y0, c.y0) << c.quoi;
    EXPECT_EQ(grandies[0].y1, c.y1) << c.quoi;
    EXPECT_EQ(grandies[0].x0, b.x0) << c.quoi;
    EXPECT_EQ(grandies[0].x1, b.x1) << c.quoi;
  }
  // without ink a box keeps its edges; a lone digit's box tight on its ink gets paper
  const GrayImage vide = GrayImage::blank(200, 200, 255);
  EXPECT_EQ(grow_boxes(vide, {b})[0], b);
  GrayImage chiffre = vide;
  for (std::uint32_t y = 60; y < 80; ++y)
    for (std::uint32_t x = 24; x < 36; ++x) chiffre.pixels[y * 200 + x] = 0;
  EXPECT_EQ(grow_boxes(chiffre, {{20, 60, 40, 80}})[0], (DetectedBox{20, 57, 40, 83}));
  // a small digit high in a tall box is cut around its ink: paper of 0.3 of half the box's
  // height above and below it
  GrayImage haut = vide;
  for (std::uint32_t y = 62; y < 71; ++y)
    for (std::uint32_t x = 24; x < 36; ++x) haut.pixels[y * 200 + x] = 0;
  EXPECT_EQ(grow_boxes(haut, {{20, 60, 40, 80}})[0], (DetectedBox{20, 58, 40, 75}));
}

namespace {

GrayImage page_de(std::uint32_t w, std::uint32_t h, std::uint8_t papier,
                  std::initializer_list<std::array<std::uint32_t, 4>> encres, std::uint8_t encre) {
  GrayImage p = GrayImage::blank(w, h, papier);
  for (const auto& e : encres)
    for (std::uint32_t y = e[1]; y < e[3]; ++y)
      for (std::uint32_t x = e[0]; x < e[2]; ++x) p.pixels[y * w + x] = encre;
  return p;
}

// A table cell's frame, one pixel wide, 2 pixels inside the page.
std::vector<std::array<std::uint32_t, 4>> cadre(std::uint32_t w, std::uint32_t h) {
  return {{2, 2, w - 2, 3}, {2, h - 3, w - 2, h - 2}, {2, 2, 3, h - 2}, {w - 3, 2, w - 2, h - 2}};
}

}  // namespace

TEST(LoneInk, ADashOrASignAloneInACellIsBoxedAsALineAroundItsInk) {
  struct Cas {
    const char* quoi;
    std::vector<std::array<std::uint32_t, 4>> encres;
    DetectedBox boite;
  };
  // a dash 1 pixel thick: 8 pixels of height (at least), a quarter of it of paper above and
  // below, 0.45 of it at each end; the two bars of = are one sign, as tall as it is wide and a
  // little more
  // a dash 2 pixels thick (2x): 16 pixels of height
  for (const Cas& c : {Cas{"dash", {{36, 20, 42, 21}}, {32, 15, 46, 27}}, Cas{"thick dash", {{30, 19, 48, 21}}, {23, 8, 55, 32}},
                       Cas{"equals sign", {{35, 17, 43, 18}, {35, 20, 43, 21}}, {30, 10, 48, 28}},
                       Cas{"digit", {{37, 15, 42, 25}}, {33, 13, 47, 28}}}) {
    for (const auto& [papier, encre] : {std::pair<std::uint8_t, std::uint8_t>{255, 30}, {43, 232}}) {
      GrayImage p = GrayImage::blank(80, 40, papier);
      auto tout = cadre(80, 40);
      tout.insert(tout.end(), c.encres.begin(), c.encres.end());
      for (const auto& e : tout)
        for (std::uint32_t y = e[1]; y < e[3]; ++y)
          for (std::uint32_t x = e[0]; x < e[2]; ++x) p.pixels[y * 80 + x] = encre;
      const auto boites = lone_ink_boxes(p, {});
      ASSERT_EQ(boites.size(), 1u) << c.quoi << " on paper " << int(papier);
      DetectedBox attendue = c.boite;
      attendue.lone_ink = true;
      EXPECT_EQ(boites[0], attendue) << c.quoi << " on paper " << int(papier);
    }
  }
}

TEST(LoneInk, InkNearALineOnTheEdgeOrTooLargeIsNoLoneCharacter) {
  const DetectedBox ligne{10, 10, 100, 30};
  // a comma just past a line's box: a piece of that line
  EXPECT_TRUE(lone_ink_boxes(page_de(200, 60, 255, {{102, 24, 104, 28}}, 0), {{ligne}}).empty());
  // cut by the page's edge
  EXPECT_TRUE(lone_ink_boxes(page_de(200, 60, 255, {{0, 20, 6, 21}}, 0), {}).empty());
  // a picture, larger than a character
  EXPECT_TRUE(lone_ink_boxes(page_de(200, 100, 255, {{20, 10, 40, 90}}, 0), {}).empty());
  // a picture's grain: thousands of specks are no lone characters
  GrayImage grain = GrayImage::blank(400, 400, 255);
  for (std::uint32_t y = 2; y < 398; y += 4)
    for (std::uint32_t x = 2; x < 398; x += 4) grain.pixels[y * 400 + x] = 0;
  EXPECT_TRUE(lone_ink_boxes(grain, {}).empty());
  // a separator, longer than a dash
  EXPECT_TRUE(lone_ink_boxes(page_de(200, 60, 255, {{50, 30, 110, 31}}, 0), {}).empty());
  // an empty frame holds nothing and a frame is no character; ink far from the line is one
  const auto loin = lone_ink_boxes(page_de(200, 60, 255, {{150, 20, 156, 21}}, 0), {{ligne}});
  ASSERT_EQ(loin.size(), 1u);
  EXPECT_TRUE(loin[0].lone_ink);
}

TEST(LoneInk, AMapBoxAroundOneLoneCharacterIsCutAgainAroundItsInk) {
  // a digit in a cell whose map box reaches down into the frame
  auto encres = cadre(80, 40);
  encres.push_back({37, 15, 42, 25});
  GrayImage p = GrayImage::blank(80, 40, 255);
  for (const auto& e : encres)
    for (std::uint32_t y = e[1]; y < e[3]; ++y)
      for (std::uint32_t x = e[0]; x < e[2]; ++x) p.pixels[y * 80 + x] = 0;
  const auto recoupee = lone_ink_recut(p, {33, 8, 46, 40});
  ASSERT_TRUE(recoupee.has_value());
  EXPECT_EQ(*recoupee, (DetectedBox{33, 13, 47, 28, true}));
  // two values apart in one box are a line's, not a lone character's
  EXPECT_FALSE(lone_ink_recut(page_de(200, 40, 255, {{20, 15, 25, 25}, {60, 15, 65, 25}}, 0), {15, 10, 70, 30}));
  // a box without ink
  EXPECT_FALSE(lone_ink_recut(GrayImage::blank(80, 40, 255), {20, 10, 40, 30}));
}
