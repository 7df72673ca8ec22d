// The engine's two entry points: grey conversion, optional region, deskew, then one pass.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "vartel/base/fils.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/image.h"
#include "vartel/ocr/moteur.h"
#include "vartel/ocr/reconnaissance.h"
#include "vartel/ocr/redressement.h"
#include "vartel/onnx/modele.h"

namespace vartel::ocr {

namespace {

float borne(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Deskewing keeps the page's size, and the detection plan depends on nothing else: a cold
// reading prepares that plan, and the memory of its run, on another thread meanwhile, which
// the detection waits for. The weights the lines' plans share are laid out by their first
// plan, once the detection's memory is free again: made beside it, they and what they are made
// from added some ten megabytes to a reading's peak.
// A failed preparation is left to the run that needs it, which tries again and reports it.
GrayImage redresser(const OcrEngine& engine, const GrayImage& page) {
  FilsJoints detection;
  if (page.width > 0 && page.height > 0) {
    const FormeEntree forme = detection_shape(detection_size(page.width, page.height));
    detection.lancer([&engine, forme] { (void)engine.detection.preparer(forme); });
  }
  return deskew(page);
}

}  // namespace

Resultat<OcrOutput, OcrError> OcrEngine::recognize_rgb(const RgbImage& image, const OcrOptions& options) const {
  auto sortie = recognize_gray(to_luma(image), options);
  if (!sortie.ok()) return sortie;
  // Item texts hold no white space but single spaces and are never empty, so any item is a word.
  const bool un_mot = std::any_of(sortie->items.begin(), sortie->items.end(),
                                  [](const TextItem& t) { return t.text.find_first_not_of(' ') != std::string::npos; });
  if (!un_mot) sortie->status = 2;
  return sortie;
}

std::optional<RegionCut> region_cut(const std::array<float, 4>& region, std::uint32_t width, std::uint32_t height) {
  const auto& [rx0, ry0, rx1, ry1] = region;
  // fmin and fmax take the other value of a pair when one is NaN.
  const float gauche = borne(std::fmin(rx0, rx1)), droite = borne(std::fmax(rx0, rx1));
  const float haut = borne(std::fmin(ry0, ry1)), bas = borne(std::fmax(ry0, ry1));
  if (!(droite > gauche) || !(bas > haut)) return std::nullopt;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  RegionCut c;
  c.cx = u32_sature(std::floor(gauche * w));
  c.cy = u32_sature(std::floor(haut * h));
  const std::uint32_t fin_x = std::min(u32_sature(std::ceil(droite * w)), width);
  const std::uint32_t fin_y = std::min(u32_sature(std::ceil(bas * h)), height);
  c.cw = std::max<std::uint32_t>(1, fin_x > c.cx ? fin_x - c.cx : 0);
  c.ch = std::max<std::uint32_t>(1, fin_y > c.cy ? fin_y - c.cy : 0);
  c.left = std::min(c.cx, width);
  c.top = std::min(c.cy, height);
  c.width = std::min(c.cw, width - c.left);
  c.height = std::min(c.ch, height - c.top);
  return c;
}

std::array<float, 4> cut_to_page(const std::array<float, 4>& b, const RegionCut& c, std::uint32_t width,
                                 std::uint32_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float ex = static_cast<float>(c.cw) / w, ox = static_cast<float>(c.cx) / w;
  const float ey = static_cast<float>(c.ch) / h, oy = static_cast<float>(c.cy) / h;
  return {b[0] * ex + ox, b[1] * ey + oy, b[2] * ex + ox, b[3] * ey + oy};
}

Resultat<OcrOutput, OcrError> OcrEngine::recognize_gray(const GrayImage& image, const OcrOptions& options) const {
  const float min_confiance = options.min_confidence / 100.0f;
  if (!options.region) return detect_and_recognize(*this, redresser(*this, image), min_confiance);

  const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  const auto c = region_cut(*options.region, image.width, image.height);
  if (!c) return OcrOutput{{}, w, h, 1};
  auto sortie =
      detect_and_recognize(*this, redresser(*this, crop(image, c->left, c->top, c->width, c->height)),
                           min_confiance);
  if (!sortie.ok()) return sortie;
  for (TextItem& t : sortie->items) t.bbox = cut_to_page(t.bbox, *c, image.width, image.height);
  sortie->width = w;
  sortie->height = h;
  return sortie;
}

}  // namespace vartel::ocr
