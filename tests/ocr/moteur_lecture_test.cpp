// The engine's entry points with the embedded models, on pages rendered by ImageMagick.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "vartel/ocr/facade.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/image.h"
#include "vartel/ocr/modeles.h"
#include "vartel/ocr/reconnaissance.h"

using namespace vartel::ocr;

namespace {

// Renders words at given places on a white page, read back as 8-bit grey (PGM).
GrayImage page(const std::string& dessin, std::uint32_t w, std::uint32_t h) {
  // The command goes through a shell, so a text with a space reaches it inside escaped quotes.
  // -depth 8 keeps the raster at one byte per pixel, which the read below counts on.
  const std::string commande = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                               " xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 28 "
                               "-fill black " + dessin + " -depth 8 pgm:-";
  GrayImage img;
  FILE* f = popen(commande.c_str(), "r");
  if (!f) return img;
  unsigned lw = 0, lh = 0, max = 0;
  // One whitespace byte follows the header's last number, and fgetc takes it so that the raster
  // starts on the first pixel. An incomplete header leaves the image empty.
  if (std::fscanf(f, "P5 %u %u %u", &lw, &lh, &max) == 3 && std::fgetc(f) != EOF) {
    img = GrayImage::blank(lw, lh);
    // A short raster gives the empty image rather than a page whose end is falsely white.
    if (std::fread(img.pixels.data(), 1, img.pixels.size(), f) != img.pixels.size()) img = {};
  }
  pclose(f);
  return img;
}

// The first star opens the result and the second follows what it holds, so the reference is to the
// engine and not to the local m.
const OcrEngine& moteur() {
  auto m = ocr_engine();
  EXPECT_TRUE(m.ok()) << m.erreur();
  return **m;
}

RgbImage en_rgb(const GrayImage& g) {
  RgbImage rgb{g.width, g.height, {}};
  for (std::uint8_t v : g.pixels) rgb.pixels.insert(rgb.pixels.end(), {v, v, v});
  return rgb;
}

}  // namespace

TEST(Engine, RegionsCutThePageAndBoxesComeBackInPageFractions) {
  const GrayImage img = page("-annotate +40+110 Gauche -annotate +420+110 Droite", 640, 200);
  ASSERT_EQ(img.width, 640u);
  const OcrEngine& m = moteur();

  // The whole page is read first as the reference: its items[1] is the word that must come back as
  // items[0] of the half page.
  auto tout = m.recognize_gray(img, OcrOptions::par_defaut());
  ASSERT_TRUE(tout.ok()) << tout.erreur().affichage();
  EXPECT_EQ(tout->text(), "Gauche\nDroite");
  EXPECT_EQ(tout->status, 1);

  OcrOptions droite;
  droite.region = std::array<float, 4>{1.2f, -1.0f, 0.5f, 2.0f};  // normalised to (0.5, 0, 1, 1)
  auto moitie = m.recognize_gray(img, droite);
  ASSERT_TRUE(moitie.ok()) << moitie.erreur().affichage();
  ASSERT_EQ(moitie->items.size(), 1u);
  EXPECT_EQ(moitie->items[0].text, "Droite");
  // The word is drawn at x = 420, about 0.66 of the page. Left in fractions of the 320-pixel cut,
  // the same edge would be (420 - 320) / 320 = 0.31 and fail here.
  EXPECT_GE(moitie->items[0].bbox[0], 0.5f);
  EXPECT_LE(moitie->items[0].bbox[2], 1.0f);
  // Two pixels of leeway per axis, as a box found on the cut need not fall on the very pixel found
  // on the whole page.
  EXPECT_NEAR(moitie->items[0].bbox[0], tout->items[1].bbox[0], 2.0f / 640);
  EXPECT_NEAR(moitie->items[0].bbox[1], tout->items[1].bbox[1], 2.0f / 200);
  EXPECT_EQ(moitie->width, 640.0f);
  EXPECT_EQ(moitie->height, 200.0f);
}

// Lines are read on several threads: the items must still be those of each box read alone, in
// box order, boxes whose reading is dropped included.
TEST(Engine, BoxesReadTogetherGiveEachBoxsReadingInOrder) {
  const GrayImage img = page("-annotate +40+60 Premier -annotate +40+130 \"deuxieme ligne\" -annotate +40+200 Trois "
                             "-annotate +40+270 \"la quatrieme, plus longue\" -annotate +400+60 Cinq",
                             720, 320);
  const OcrEngine& m = moteur();
  auto boites = detect_boxes(m, img);
  ASSERT_TRUE(boites.ok()) << boites.erreur().affichage();
  ASSERT_GE(boites->size(), 4u);
  std::vector<DetectedBox> avec_vide = *boites;
  // Placed second, among real boxes, so that a dropped reading which shifted or replaced its
  // neighbours would show in the comparison.
  avec_vide.insert(avec_vide.begin() + 1, DetectedBox{700, 10, 715, 20});  // blank paper: dropped
  std::vector<std::string> seules;
  for (const auto& b : avec_vide) {
    auto une = read_boxes(m, img, std::span<const DetectedBox>(&b, 1), 0.55f);
    ASSERT_TRUE(une.ok()) << une.erreur().affichage();
    for (const auto& item : *une) seules.push_back(item.text);
  }
  auto toutes = read_boxes(m, img, avec_vide, 0.55f);
  ASSERT_TRUE(toutes.ok()) << toutes.erreur().affichage();
  std::vector<std::string> ensemble;
  for (const auto& item : *toutes) ensemble.push_back(item.text);
  EXPECT_EQ(ensemble, seules);
  // The blank box adds no item, so the count is again that of the detected boxes.
  EXPECT_EQ(ensemble.size(), boites->size());
}

// The program's engine drops its detection plans once a reading's boxes are found, and reads
// the same as an engine that keeps them, reading after reading; its lines' plans stay.
TEST(Engine, TheProgramsEngineDropsItsDetectionPlansOnceTheBoxesAreFound) {
  const GrayImage img = page("-annotate +40+60 \"Enregistrer les modifications\" -annotate +40+130 Annuler", 560, 180);
  // With true as its last argument the engine has detection_par_lecture false, and its one
  // detection plan is still there after the reading.
  auto garde = OcrEngine::nouveau(modele_detection(), modele_reconnaissance(), dictionnaire_integre(), true);
  ASSERT_TRUE(garde.ok()) << garde.erreur().affichage();
  const OcrEngine& programme = moteur();
  ASSERT_TRUE(programme.detection_par_lecture);
  EXPECT_FALSE(garde->detection_par_lecture);
  auto attendu = garde->recognize_gray(img, OcrOptions::par_defaut());
  ASSERT_TRUE(attendu.ok()) << attendu.erreur().affichage();
  EXPECT_EQ(garde->detection.nombre_plans(), 1u);
  EXPECT_EQ(attendu->text(), "Enregistrer les modifications\nAnnuler");
  // The second round starts with the detection plans already dropped by the first, so it proves
  // that they are built again and give the same text.
  for (int lecture = 0; lecture < 2; ++lecture) {
    auto lu = programme.recognize_gray(img, OcrOptions::par_defaut());
    ASSERT_TRUE(lu.ok()) << lu.erreur().affichage();
    EXPECT_EQ(lu->text(), attendu->text());
    EXPECT_EQ(programme.detection.nombre_plans(), 0u);
    EXPECT_GT(programme.recognition.nombre_plans(), 0u);
  }
}

TEST(Engine, EmptyRegionsAndBlankPagesGiveNoWord) {
  const OcrEngine& m = moteur();
  const GrayImage img = page("-annotate +40+110 Gauche", 320, 200);
  struct Cas {
    const char* quoi;
    std::array<float, 4> region;
  };
  // A region without area is a successful reading with no item and status 2, not an error, and the
  // width reported is still the page's. NaN and infinite edges must end the same way.
  for (const Cas c : {Cas{"no width", {0.5f, 0.5f, 0.5f, 1.0f}}, {"no height", {0.0f, 0.3f, 1.0f, 0.3f}},
                      {"not finite", {NAN, NAN, INFINITY, INFINITY}}}) {
    OcrOptions o;
    o.region = c.region;
    auto r = m.recognize_rgb(en_rgb(img), o);
    ASSERT_TRUE(r.ok()) << c.quoi;
    EXPECT_TRUE(r->items.empty()) << c.quoi;
    EXPECT_EQ(r->status, 2) << c.quoi;
    EXPECT_EQ(r->width, 320.0f) << c.quoi;
  }
  auto blanc = m.recognize_rgb(en_rgb(GrayImage::blank(300, 120)), OcrOptions::par_defaut());
  ASSERT_TRUE(blanc.ok());
  EXPECT_TRUE(blanc->items.empty());
  EXPECT_EQ(blanc->status, 2);
}

TEST(Engine, ConfidenceAboveOneHundredPercentDropsEveryReading) {
  const GrayImage img = page("-annotate +40+110 Gauche", 320, 200);
  OcrOptions o;
  // The option is a percentage, unlike the 0.55 fraction given to read_boxes, so 101 is out of
  // reach of a reading whose confidence is at most 1.
  o.min_confidence = 101.0f;
  auto r = moteur().recognize_rgb(en_rgb(img), o);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->items.empty());
  EXPECT_EQ(r->status, 2);
}

TEST(Facade, ReadsAnRgbaImageWithTransparency) {
  const GrayImage img = page("-annotate +40+110 Bonjour", 320, 200);
  // An edge pixel of grey 128 gets alpha 127, and black at that alpha over white gives 255 - 127 =
  // 128 again. Were alpha ignored, the whole image would be black and hold no word.
  ImageRgba rgba{{}, img.width, img.height};
  // Ink as opaque black, paper fully transparent: composited over white it reads the same.
  for (std::uint8_t v : img.pixels) rgba.pixels.insert(rgba.pixels.end(), {0, 0, 0, static_cast<std::uint8_t>(255 - v)});
  auto texte = lire_texte_image(rgba);
  ASSERT_TRUE(texte.ok()) << texte.erreur();
  EXPECT_EQ(*texte, "Bonjour");
}
