#pragma once
// Images inside the OCR engine: 8-bit grey and 8-bit RGB, rows top to bottom, no padding.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vartel::ocr {

struct GrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height, 0 black, 255 white

  static GrayImage blank(std::uint32_t width, std::uint32_t height, std::uint8_t value = 255);
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 3, R, G, B
};

// Threads for a pass over an image of this many pixels: a page's rows are shared out piece
// by piece (one thread per core, one more per core another program keeps busy); a text
// line's stay on its reader's thread.
int fils_pour_pixels(std::uint64_t pixels);

// grey = (299 R + 587 G + 114 B) / 1000, rounded down.
constexpr unsigned luma(unsigned r, unsigned g, unsigned b) { return (299u * r + 587u * g + 114u * b) / 1000u; }
GrayImage to_luma(const RgbImage& image);

// Copy of the rectangle at (left, top) of the given size; the caller keeps it inside the image.
GrayImage crop(const GrayImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
               std::uint32_t height);

// Truncated toward zero into 32 bits, saturating at both ends; NaN gives 0.
inline std::uint32_t u32_sature(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// Rounded to the nearest byte, halves away from zero, clamped to 0..255; NaN gives 0.
inline std::uint8_t octet_arrondi(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

// The median grey of the edges of the rectangle [x0, x1) × [y0, y1) (not empty, inside the
// image): a text box's paper, which its margin keeps off the ink.
std::uint8_t edge_median(const GrayImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                         std::uint32_t y1);

// The page's most common grey (its paper), from every `step`-th pixel of every `step`-th row.
std::uint8_t most_common_grey(const GrayImage& image, std::uint32_t step = 1);

enum class Filter { Triangle, Lanczos3 };

// Separable resampling to width × height (both at least 1) with the given filter; the
// filter is widened when shrinking so every source pixel counts.
GrayImage resize(const GrayImage& image, std::uint32_t width, std::uint32_t height, Filter filter);

}  // namespace vartel::ocr
