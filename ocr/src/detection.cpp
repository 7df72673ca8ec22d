/*
 * Finds the text boxes of a grey page, in page pixels. The page is shrunk to at most 960 a side
 * and run through the detection model, whose probability map is flooded into regions; each
 * region's rectangle is widened, then divided by the scale. When shrinking seems to have cost
 * text, the same path runs again over full-size tiles. The boxes are then grown over nearby ink
 * before lone characters are looked for, as that search skips ink already inside a box. A model
 * failure in either pass ends the detection with its error.
 */
#include "vartel/ocr/detection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "vartel/onnx/modele.h"

namespace vartel::ocr {

namespace {

constexpr float kCoteMax = 960.0f;
// A cell above kSeuilTexte joins a region; the region is kept only if its rectangle's mean reaches
// kScoreMin.
constexpr float kSeuilTexte = 0.3f;
constexpr float kScoreMin = 0.6f;
constexpr float kMoyenne[3] = {0.485f, 0.456f, 0.406f};
constexpr float kEcart[3] = {0.229f, 0.224f, 0.225f};

// 960 stays 960 and 961 becomes 992; the sum is done in 64 bits so that adding 31 cannot wrap.
std::uint32_t multiple_de_32(std::uint32_t v) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) + 31) / 32 * 32);
}

// v / r rounded half away from zero, clamped to 0..limite; NaN gives 0.
std::uint32_t ramener(float v, float r, std::uint32_t limite) {
  const float x = std::round(v / r);
  if (std::isnan(x) || x <= 0.0f) return 0;
  // Compared before the cast, because converting a float outside the integer's range is undefined.
  if (x >= static_cast<float>(limite)) return limite;
  return static_cast<std::uint32_t>(x);
}

// Bounds are inclusive, in map cells, so a width is xmax - xmin + 1.
struct Enveloppe {
  std::size_t xmin, xmax, ymin, ymax;
};

// Flood fill over the four side neighbours, from a seed the caller has found above the threshold.
// Cells are marked when pushed, so each enters the stack once, and vu is shared between calls so
// that no region is found twice. The explicit stack keeps a page-sized region from exhausting the
// call stack.
Enveloppe explorer(std::span<const float> carte, std::size_t colonnes, std::size_t lignes,
                   std::vector<bool>& vu, std::vector<std::size_t>& pile, std::size_t graine) {
  Enveloppe e{graine % colonnes, graine % colonnes, graine / colonnes, graine / colonnes};
  vu[graine] = true;
  pile.assign(1, graine);
  auto pousser = [&](std::size_t i) {
    if (!vu[i] && carte[i] > kSeuilTexte) {
      vu[i] = true;
      pile.push_back(i);
    }
  };
  while (!pile.empty()) {
    const std::size_t i = pile.back();
    pile.pop_back();
    const std::size_t x = i % colonnes, y = i / colonnes;
    e.xmin = std::min(e.xmin, x);
    e.xmax = std::max(e.xmax, x);
    e.ymin = std::min(e.ymin, y);
    e.ymax = std::max(e.ymax, y);
    if (x > 0) pousser(i - 1);
    if (x + 1 < colonnes) pousser(i + 1);
    if (y > 0) pousser(i - colonnes);
    if (y + 1 < lignes) pousser(i + colonnes);
  }
  return e;
}

// Mean probability over the whole bounding rectangle, row by row.
float score(std::span<const float> carte, std::size_t colonnes, const Enveloppe& e, float bw, float bh) {
  // Cells under the threshold count too: a region at 0.9 filling half its rectangle, with zeros
  // elsewhere, scores 0.45 and is dropped.
  float total = 0.0f;
  for (std::size_t y = e.ymin; y <= e.ymax; ++y) {
    float ligne = 0.0f;
    for (std::size_t x = e.xmin; x <= e.xmax; ++x) ligne += carte[y * colonnes + x];
    total += ligne;
  }
  return total / (bw * bh);
}

}  // namespace

std::string format_shape(std::span<const std::size_t> shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  return s + "]";
}

DetectionSize detection_size(std::uint32_t width, std::uint32_t height) {
  DetectionSize t;
  // Never above 1, so small pages are not enlarged. A 1920 x 1080 page gives r = 0.5, a 960 x 540
  // copy and a 960 x 544 input.
  t.r = std::min(kCoteMax / static_cast<float>(std::max(width, height)), 1.0f);
  t.tw = std::max<std::uint32_t>(1, u32_sature(t.r * static_cast<float>(width)));
  t.th = std::max<std::uint32_t>(1, u32_sature(t.r * static_cast<float>(height)));
  t.pw = multiple_de_32(t.tw);
  t.ph = multiple_de_32(t.th);
  return t;
}

std::vector<float> detection_input(const GrayImage& scaled, const DetectionSize& t) {
  const std::size_t plan = static_cast<std::size_t>(t.pw) * t.ph;
  std::vector<float> valeurs(3 * plan);
  // Rows shared out piece by piece, as the resize's; a few lines' input stays on this thread.
#pragma omp parallel for collapse(2) schedule(dynamic, 16) num_threads(fils_pour_pixels(3 * plan))
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::uint32_t y = 0; y < t.ph; ++y) {
      // Computed inside the row loop because collapse(2) needs the two loops directly nested. Each
      // iteration writes only its own row of its own plane.
      float* sortie = valeurs.data() + p * plan;
      // Padding takes the value of a black pixel after normalisation, about -2.12 in the first
      // plane, not 0.
      const float fond = (0.0f - kMoyenne[p]) / kEcart[p];
      for (std::uint32_t x = 0; x < t.pw; ++x) {
        float v = fond;
        if (x < t.tw && y < t.th) {
          const float g = static_cast<float>(scaled.at(x, y)) / 255.0f;
          v = (g - kMoyenne[p]) / kEcart[p];
        }
        sortie[static_cast<std::size_t>(y) * t.pw + x] = v;
      }
    }
  }
  return valeurs;
}

std::vector<std::array<float, 4>> candidate_boxes(std::span<const float> carte, std::size_t lignes,
                                                  std::size_t colonnes) {
  std::vector<std::array<float, 4>> boites;
  // A map shorter than its stated shape gives no boxes instead of being read past its end.
  if (lignes == 0 || colonnes == 0 || carte.size() < lignes * colonnes) return boites;
  std::vector<bool> vu(lignes * colonnes, false);
  std::vector<std::size_t> pile;
  for (std::size_t i = 0; i < lignes * colonnes && boites.size() < kMaxBoites; ++i) {
    // Written as a negation so that a NaN cell is skipped as well.
    if (vu[i] || !(carte[i] > kSeuilTexte)) continue;
    const Enveloppe e = explorer(carte, colonnes, lignes, vu, pile, i);
    const float bw = static_cast<float>(e.xmax - e.xmin + 1), bh = static_cast<float>(e.ymax - e.ymin + 1);
    if (std::min(bw, bh) < 3.0f) continue;
    if (score(carte, colonnes, e, bw, bh) < kScoreMin) continue;
    // The margin is 1.5 times area over perimeter: a 100 x 10 region gets 1500 / 220, about 6.8
    // cells on each side. Corners may fall below 0 or past the map; map_back clamps them.
    const float d = (bw * bh) * 1.5f / ((bw + bh) * 2.0f);
    boites.push_back({static_cast<float>(e.xmin) - d, static_cast<float>(e.ymin) - d,
                      static_cast<float>(e.xmax + 1) + d, static_cast<float>(e.ymax + 1) + d});
  }
  return boites;
}

std::vector<DetectedBox> map_back(std::span<const std::array<float, 4>> candidats, float r, std::uint32_t width,
                                  std::uint32_t height) {
  std::vector<DetectedBox> boites;
  for (std::size_t i = 0; i < candidats.size() && i < kMaxBoites; ++i) {
    const auto& c = candidats[i];
    const DetectedBox b{ramener(c[0], r, width), ramener(c[1], r, height), ramener(c[2], r, width),
                        ramener(c[3], r, height)};
    // Boxes under two pixels wide or high are dropped; adding to the low side avoids an unsigned
    // wrap when the corners are reversed.
    if (b.x1 > b.x0 + 1 && b.y1 > b.y0 + 1) boites.push_back(b);
  }
  return boites;
}

namespace {

// The map's candidates for an image already at the detection's scale (at most 960 a side).
Resultat<std::vector<std::array<float, 4>>, OcrError> candidats_image(const OcrEngine& engine,
                                                                      const GrayImage& image) {
  // The image is taken at its own size; callers pass their scale to map_back.
  DetectionSize t;
  t.tw = image.width;
  t.th = image.height;
  t.pw = multiple_de_32(t.tw);
  t.ph = multiple_de_32(t.th);
  // The map is read where the run left it: no copy of a page-sized map beside its memory.
  std::optional<std::vector<std::array<float, 4>>> candidats;
  std::string forme_refusee;
  auto run = engine.detection.run_lu(detection_shape(t), detection_input(image, t),
                                     [&](const std::vector<std::size_t>& forme, std::span<const float> valeurs) {
                                       if (forme.size() != 4 || forme[0] != 1 || forme[1] != 1)
                                         forme_refusee = format_shape(forme);
                                       else candidats = candidate_boxes(valeurs, forme[2], forme[3]);
                                     });
  VARTEL_PROPAGER(run);
  // An empty list is a success, a page without text; a refused shape leaves the optional unset.
  if (!candidats) return echec(OcrError{"detection gave a shape of " + forme_refusee});
  return std::move(*candidats);
}

// The page in tiles at its own size, one after the other (one tile's activations at a time),
// each tile's boxes in page pixels.
Resultat<std::vector<DetectedBox>, OcrError> detecter_en_tuiles(const OcrEngine& engine, const GrayImage& page) {
  const std::vector<DetectionTile> tuiles = detection_tiles(page.width, page.height);
  std::vector<std::vector<DetectedBox>> par_tuile;
  for (const DetectionTile& t : tuiles) {
    auto candidats = candidats_image(engine, crop(page, t.x, t.y, t.width, t.height));
    VARTEL_PROPAGER(candidats);
    // Scale 1, clamped to the tile, so a box widened into the padding cannot leave it.
    std::vector<DetectedBox> boites = map_back(*candidats, 1.0f, t.width, t.height);
    for (DetectedBox& b : boites) b = {b.x0 + t.x, b.y0 + t.y, b.x1 + t.x, b.y1 + t.y};
    // Pushed even when empty, since merge_tiles pairs tiles and lists by index.
    par_tuile.push_back(std::move(boites));
  }
  return merge_tiles(tuiles, par_tuile);
}

}  // namespace

Resultat<std::vector<DetectedBox>, OcrError> detect_boxes(const OcrEngine& engine, const GrayImage& page) {
  // Also keeps a zero side out of the scale's division.
  if (page.width == 0 || page.height == 0) return std::vector<DetectedBox>{};
  const DetectionSize t = detection_size(page.width, page.height);
  auto candidats = candidats_image(engine, resize(page, t.tw, t.th, Filter::Lanczos3));
  VARTEL_PROPAGER(candidats);
  std::vector<DetectedBox> boites = map_back(*candidats, t.r, page.width, page.height);
  // Text the cap shrank below what the detector finds, or finds whole, is read in tiles at
  // the page's size; the whole page's boxes keep text too tall for a tile.
  if (t.r < 1.0f && (text_left_out(page, boites) || lines_too_small(boites, t.r))) {
    auto tuiles = detecter_en_tuiles(engine, page);
    VARTEL_PROPAGER(tuiles);
    boites = keep_tall_boxes(boites, std::move(*tuiles));
  }
  boites = grow_boxes(page, std::move(boites));
  // Added last, so the model's boxes have first claim on the kMaxBoites places; the result is
  // therefore not in reading order.
  for (const DetectedBox& b : lone_ink_boxes(page, boites))
    if (boites.size() < kMaxBoites) boites.push_back(b);
  return boites;
}

}  // namespace vartel::ocr
