// The pass and the facade around tiny stand-in models whose outputs have chosen shapes: what the
// engine answers when a model gives a shape it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vartel/essais/construire.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/facade.h"
#include "vartel/ocr/reconnaissance.h"

using namespace vartel::ocr;

namespace {

// x [N, 3, H, W] -> the planes [debut, fin) of x, then `fin_du_graphe` applied to them.
std::vector<std::uint8_t> plans_de_l_entree(std::int64_t debut, std::int64_t fin, bool encre_probable) {
  vartel::essais::Construction c(14);
  c.entree("x", {-1, 3, -1, -1});
  c.entiers("debut", {debut}).entiers("fin", {fin}).entiers("axe", {1});
  c.noeud("Slice", {"x", "debut", "fin", "axe"}, {"plans"});
  if (encre_probable) {
    // Dark pixels have negative normalised values: -x through a sigmoid makes ink likely text.
    c.valeurs("moins_un", {1}, {-1.0f});
    c.noeud("Mul", {"plans", "moins_un"}, {"oppose"});
    c.noeud("Sigmoid", {"oppose"}, {"y"});
  } else {
    c.noeud("Sigmoid", {"plans"}, {"y"});
  }
  c.sortie("y");
  return c.octets();
}

// The input handed back through a sigmoid: four dimensions, never a recognition output.
std::vector<std::uint8_t> entree_inchangee() { return plans_de_l_entree(0, 3, false); }

// 64 × 64 white page with one black bar, 40 × 12, from (10, 20).
ImageRgba page_a_une_barre() {
  ImageRgba img{std::vector<std::uint8_t>(64 * 64 * 4, 255), 64, 64};
  for (std::size_t y = 20; y < 32; ++y)
    for (std::size_t x = 10; x < 50; ++x)
      for (std::size_t c = 0; c < 3; ++c) img.pixels[(y * 64 + x) * 4 + c] = 0;
  return img;
}

}  // namespace

TEST(StandInModels, ShapesTheEngineCannotRead) {
  struct Cas {
    const char* quoi;
    std::vector<std::uint8_t> detection, reconnaissance;
    std::string debut_du_message;
  };
  const Cas cas[] = {
      {"detection with two planes", plans_de_l_entree(0, 2, false), entree_inchangee(),
       "reconnaissance impossible : OCR model: detection gave a shape of [1, 2, 64, 64]"},
      {"detection with three planes", plans_de_l_entree(0, 3, false), entree_inchangee(),
       "reconnaissance impossible : OCR model: detection gave a shape of [1, 3, 64, 64]"},
      {"recognition with four dimensions", plans_de_l_entree(0, 1, true), entree_inchangee(),
       "reconnaissance impossible : OCR model: recognition gave a shape of [1, 3, 48, "},
  };
  for (const Cas& c : cas) {
    CelluleMoteur cellule([&] { return OcrEngine::nouveau(c.detection, c.reconnaissance, "a\nb\n"); });
    const auto r = recognize_rgba_avec(page_a_une_barre(), cellule);
    ASSERT_FALSE(r.ok()) << c.quoi;
    EXPECT_EQ(r.erreur().substr(0, c.debut_du_message.size()), c.debut_du_message) << c.quoi << ": " << r.erreur();
  }
}

TEST(StandInModels, DetectionFindsTheBarThroughTheModel) {
  auto moteur = OcrEngine::nouveau(plans_de_l_entree(0, 1, true), entree_inchangee(), "a\nb\n");
  ASSERT_TRUE(moteur.ok()) << moteur.erreur().affichage();
  GrayImage page = GrayImage::blank(64, 64);
  for (std::uint32_t y = 20; y < 32; ++y)
    for (std::uint32_t x = 10; x < 50; ++x) page.pixels[y * 64 + x] = 0;
  const auto boites = detect_boxes(*moteur, page);
  ASSERT_TRUE(boites.ok()) << boites.erreur().affichage();
  // 40 × 12 widened by 480 × 1.5 / 104 on each side, rounded (3, 13, 57, 39); no ink past it
  // to grow over, and cut to 0.3 of half its height of paper around the bar's 12 rows.
  ASSERT_EQ(boites->size(), 1u);
  EXPECT_EQ((*boites)[0], (DetectedBox{3, 16, 57, 36}));
}

// Lines are read longest first, on several threads: when every reading fails, the failure
// told is still the first box's, as reading the boxes in order tells it.
TEST(StandInModels, TheFirstBoxsFailureIsTheOneTold) {
  auto moteur = OcrEngine::nouveau(plans_de_l_entree(0, 1, true), entree_inchangee(), "a\nb\n");
  ASSERT_TRUE(moteur.ok()) << moteur.erreur().affichage();
  const GrayImage page = GrayImage::blank(400, 100);
  const std::vector<DetectedBox> boites = {{0, 0, 40, 20}, {0, 30, 390, 50}, {0, 60, 200, 80}, {0, 80, 300, 99}};
  const auto premiere = recognition_input(crop(page, 0, 0, 40, 20)).forme;
  for (int tour = 0; tour < 5; ++tour) {
    const auto r = read_boxes(*moteur, page, boites, 0.55f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().message, "recognition gave a shape of " + format_shape(premiere));
  }
}

// The engine keeps a bounded number of plans: each new page size or line width past the bound
// drops the plan used longest ago, and every run still answers.
TEST(StandInModels, PlansBeyondTheBoundAreDropped) {
  auto moteur = OcrEngine::nouveau(plans_de_l_entree(0, 1, true), entree_inchangee(), "a\nb\n");
  ASSERT_TRUE(moteur.ok()) << moteur.erreur().affichage();
  for (std::size_t h : {32, 64, 96, 128, 160, 32}) {
    const FormeEntree forme{1, 3, h, 64};
    const std::vector<float> x(3 * h * 64, 0.5f);
    const auto y = moteur->detection.run(forme, x);
    ASSERT_TRUE(y.ok()) << y.erreur().message;
    EXPECT_EQ(y->forme, (std::vector<std::size_t>{1, 1, h, 64}));
    EXPECT_LE(moteur->detection.nombre_plans(), kPlansDetection);
  }
  EXPECT_EQ(moteur->detection.nombre_plans(), kPlansDetection);
  ModelRunner seul = moteur->recognition;  // copies share the bound
  seul.definir_plafond_plans(1);
  for (std::size_t w : {64, 96}) ASSERT_TRUE(seul.run({1, 3, 48, w}, std::vector<float>(3 * 48 * w)).ok());
  EXPECT_EQ(moteur->recognition.nombre_plans(), 1u);
}
