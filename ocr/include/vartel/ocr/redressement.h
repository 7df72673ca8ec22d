#pragma once
// Straightening a page before text is looked for: the slope of the text lines, measured on a
// copy 1,000 pixels wide, and a turn about the centre that makes them horizontal.
#include <cstdint>

#include "vartel/ocr/image.h"

namespace vartel::ocr {

// The working copy never holds more pixels than this (its integral image takes eight bytes a
// pixel); a page whose 1,000-wide copy would be larger is measured on a narrower copy of the
// same proportions, so a long strip cannot make the measure allocate without bound.
inline constexpr std::uint64_t kPixelsMaxCopieInclinaison = 8'000'000;

// Slope in degrees, a multiple of 0.1 in [-10, 10], positive when lines descend to the right;
// 0 when nothing can be measured.
float estimate_skew_degrees(const GrayImage& image);

// A slope over less than kLargeurMesurable pixels of ink (what differs clearly from the page's
// most common grey) is not measured: the strokes of one or two characters decide it (a lone
// slash in a table cell comes out at 10 degrees), and the page turned for it reads worse.
inline constexpr std::uint32_t kLargeurMesurable = 100;
bool slope_measurable(const GrayImage& image);

// Same size, straightened; an unchanged copy when the slope is 0 or not measurable.
GrayImage deskew(const GrayImage& image);

// Turned by `angle` radians about the centre; pixels from outside the image come in white.
GrayImage rotate_about_centre(const GrayImage& image, float angle);

// One grey byte at a source position; neighbours outside the image count as white.
std::uint8_t sample_bilinear(const GrayImage& image, float sx, float sy);

}  // namespace vartel::ocr
