#pragma once
// Text detection: the page scaled to at most 960 pixels, run through the detection model, and
// the connected regions of likely text turned into boxes in page pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vartel/ocr/image.h"
#include "vartel/ocr/moteur.h"
#include "vartel/resultat.h"

namespace vartel::ocr {

// A detected box in page pixels, right and bottom exclusive.
struct DetectedBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const DetectedBox&) const = default;
};

// Scale factor, scaled size and the input size padded to multiples of 32.
struct DetectionSize {
  float r = 1.0f;
  std::uint32_t tw = 1, th = 1, pw = 32, ph = 32;
};

inline constexpr std::size_t kMaxBoites = 1000;

DetectionSize detection_size(std::uint32_t width, std::uint32_t height);

// The detection model's input shape for a page of this size.
inline FormeEntree detection_shape(const DetectionSize& t) { return {1, 3, t.ph, t.pw}; }

// The normalised [1, 3, ph, pw] input for an image already scaled to tw × th.
std::vector<float> detection_input(const GrayImage& scaled, const DetectionSize& size);

// Widened boxes (x0, y0, x1, y1) in map pixels of the kept regions, in the raster order of each
// region's first pixel, at most kMaxBoites.
std::vector<std::array<float, 4>> candidate_boxes(std::span<const float> map, std::size_t rows,
                                                  std::size_t columns);

// Candidates scaled back by 1/r, clamped to the page, boxes of 1 pixel or less dropped.
std::vector<DetectedBox> map_back(std::span<const std::array<float, 4>> candidates, float r,
                                  std::uint32_t width, std::uint32_t height);

// The whole step on a straightened grey page.
Resultat<std::vector<DetectedBox>, OcrError> detect_boxes(const OcrEngine& engine, const GrayImage& page);

// A shape as a bracketed, comma-separated list: [1, 2, 64, 64].
std::string format_shape(std::span<const std::size_t> shape);

}  // namespace vartel::ocr
