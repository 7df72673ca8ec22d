#pragma once
// Text detection: the page scaled to at most 960 pixels, run through the detection model, and
// the connected regions of likely text turned into boxes in page pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vartel/ocr/image.h"
#include "vartel/ocr/moteur.h"
#include "vartel/resultat.h"

namespace vartel::ocr {

// A detected box in page pixels, right and bottom exclusive. `lone_ink`: found from the page's
// ink where the map saw nothing (lone_ink_boxes), read only as a few common characters.
struct DetectedBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool lone_ink = false;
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

// A page larger than the cap whose text the whole page's map leaves out is detected again in
// tiles of at most 960 × 960 at its own size, overlapping so that a line crossing a tile's top
// or bottom lies whole in the next one.
struct DetectionTile {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DetectionTile&) const = default;
};

// Equal tiles in rows from the top left, the last of each row and column at the page's edge.
std::vector<DetectionTile> detection_tiles(std::uint32_t width, std::uint32_t height);

// More than a twentieth of the page's ink (what differs clearly from its most common grey), and
// more than a few specks, outside every box.
bool text_left_out(const GrayImage& page, std::span<const DetectedBox> boxes);

// The median box, scaled by r to the map, lower than kHauteurDetectee: lines of 15 pixels
// shrunk to half come out of the map in pieces, some missing.
inline constexpr float kHauteurDetectee = 16.0f;
bool lines_too_small(std::span<const DetectedBox> boxes, float r);

// The boxes of every tile (page pixels) as one list: boxes cut by a tile's inner top or bottom
// edge are left to the tile that holds them whole, and pieces of one line in tiles side by
// side (overlapping, sharing half the lower one's height) become their union. In raster order
// of their top left corner, at most kMaxBoites.
std::vector<DetectedBox> merge_tiles(std::span<const DetectionTile> tiles,
                                     const std::vector<std::vector<DetectedBox>>& boxes);

// The tiles' boxes, less those mostly inside a box of the whole page's map too tall to lie whole
// in a tile, with those boxes added.
std::vector<DetectedBox> keep_tall_boxes(std::span<const DetectedBox> whole_page, std::vector<DetectedBox> tiled);

// Each box grown upward, over the accents of capitals the map cuts, and then downward, over
// descenders and cedillas: to the last row of ink within kCroissanceHaut (kCroissanceBas) of its
// height, with kMargeCroissance of its ink's height of paper past the ink; without ink there,
// paper at least as much as the other side's; never into another box's rows (upward, the boxes
// as found; downward, as they have grown) nor into a row of a border (ink over half the box's
// width). Then paper beyond kPapierMax of the ink's height (at least half the box's) is cut off
// above and below, as lines are cut around their ink.
inline constexpr float kCroissanceHaut = 0.35f;
inline constexpr float kCroissanceBas = 0.2f;
inline constexpr float kMargeCroissance = 0.15f;
inline constexpr float kPapierMax = 0.3f;
std::vector<DetectedBox> grow_boxes(const GrayImage& page, std::vector<DetectedBox> boxes);

// The map sees little of a lone small character (a dash, a sign, a digit in a table cell): ink
// outside every box, clear of them, of a character's size and not a frame around other ink, is
// grouped by nearness and boxed as training cuts a line around its ink, its height taken from
// its own ink (a dash's from its thickness). At most kMaxBoitesEncre, boxes kept in order.
inline constexpr std::size_t kMaxBoitesEncre = 64;
std::vector<DetectedBox> lone_ink_boxes(const GrayImage& page, std::span<const DetectedBox> boxes);

// A box the map found round one lone character or short value, cut again round that ink as
// lone_ink_boxes cuts; none when the box holds no such ink or more than one group of it.
std::optional<DetectedBox> lone_ink_recut(const GrayImage& page, const DetectedBox& box);

// The whole step on a straightened grey page.
Resultat<std::vector<DetectedBox>, OcrError> detect_boxes(const OcrEngine& engine, const GrayImage& page);

// A shape as a bracketed, comma-separated list: [1, 2, 64, 64].
std::string format_shape(std::span<const std::size_t> shape);

}  // namespace vartel::ocr
