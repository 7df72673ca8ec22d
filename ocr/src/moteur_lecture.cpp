// The engine's two entry points: grey conversion, optional region, deskew, then one pass.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vartel/ocr/image.h"
#include "vartel/ocr/moteur.h"
#include "vartel/ocr/reconnaissance.h"
#include "vartel/ocr/redressement.h"

namespace vartel::ocr {

namespace {

float borne(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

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

Resultat<OcrOutput, OcrError> OcrEngine::recognize_gray(const GrayImage& image, const OcrOptions& options) const {
  const float min_confiance = options.min_confidence / 100.0f;
  if (!options.region) return detect_and_recognize(*this, deskew(image), min_confiance);

  const auto& [rx0, ry0, rx1, ry1] = *options.region;
  const float gauche = borne(std::fmin(rx0, rx1)), droite = borne(std::fmax(rx0, rx1));
  const float haut = borne(std::fmin(ry0, ry1)), bas = borne(std::fmax(ry0, ry1));
  const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  if (!(droite > gauche) || !(bas > haut)) return OcrOutput{{}, w, h, 1};

  const std::uint32_t cx = u32_sature(std::floor(gauche * w)), cy = u32_sature(std::floor(haut * h));
  const std::uint32_t fin_x = std::min(u32_sature(std::ceil(droite * w)), image.width);
  const std::uint32_t fin_y = std::min(u32_sature(std::ceil(bas * h)), image.height);
  const std::uint32_t cw = std::max<std::uint32_t>(1, fin_x > cx ? fin_x - cx : 0);
  const std::uint32_t ch = std::max<std::uint32_t>(1, fin_y > cy ? fin_y - cy : 0);
  const std::uint32_t col = std::min(cx, image.width), lig = std::min(cy, image.height);
  const GrayImage cut = crop(image, col, lig, std::min(cw, image.width - col), std::min(ch, image.height - lig));

  auto sortie = detect_and_recognize(*this, deskew(cut), min_confiance);
  if (!sortie.ok()) return sortie;
  const float ex = static_cast<float>(cw) / w, ox = static_cast<float>(cx) / w;
  const float ey = static_cast<float>(ch) / h, oy = static_cast<float>(cy) / h;
  for (TextItem& t : sortie->items) {
    t.bbox = {t.bbox[0] * ex + ox, t.bbox[1] * ey + oy, t.bbox[2] * ex + ox, t.bbox[3] * ey + oy};
  }
  sortie->width = w;
  sortie->height = h;
  return sortie;
}

}  // namespace vartel::ocr
