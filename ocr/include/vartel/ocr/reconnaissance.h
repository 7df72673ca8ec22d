#pragma once
// Reading one detected box: the cut scaled to 48 pixels high, the recognition model, and the
// greedy CTC decoding of its output.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vartel/ocr/detection.h"
#include "vartel/ocr/image.h"
#include "vartel/ocr/moteur.h"
#include "vartel/resultat.h"

namespace vartel::ocr {

inline constexpr std::uint32_t kHauteurLigne = 48;
inline constexpr std::uint32_t kLargeurLigneMax = 4000;

// Width of the cut once scaled to 48 pixels high, 1 to 4,000.
std::uint32_t recognition_width(std::uint32_t width, std::uint32_t height);

// The widths the recognition model runs at: a line is run at the first one not narrower than
// it, the rest filled with its paper, so that a few plans serve every line of every page (the
// model reads a line followed by paper as the line alone). From 384 to 1,024 columns, the
// lines of dialogs, labels and short messages, 32 to 64 apart: a line's columns are its
// reading's main cost, about a sixteenth of them is paper, and the few lines of a short
// reading meet a plan each anyway. Short words read best with some paper after them, and a
// dense page's full lines were measured a fifth apart: there, a fifth apart or more.
inline constexpr std::array<std::uint32_t, 28> kLargeursEntree = {
    64,  96,  128, 160, 192, 256, 320,  384,  416,  448,  480,  512,  576,  640,
    704, 768, 832, 896, 960, 1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4000};
std::uint32_t recognition_bucket(std::uint32_t width);

struct RecognitionInput {
  FormeEntree forme{};
  std::vector<float> valeurs;
};

// The [1, 3, 48, PW] input of a cut: scaled with Lanczos3, PW its recognition_bucket, the
// columns after the line filled with its paper (the median of its edge pixels).
RecognitionInput recognition_input(const GrayImage& cut);

struct Decoded {
  std::string text;         // UTF-8, white space runs reduced to one space, trimmed
  float confidence = 0.0f;  // geometric mean of the emitted characters' probabilities
  std::uint32_t characters = 0;  // emitted, spaces included
  bool rare = false;             // some emitted character is outside ASCII, Latin-1 and French typography
};

// Greedy CTC decoding of `steps` rows of `classes` values (fewer values end it early).
Decoded decode_ctc(std::span<const float> values, std::size_t steps, std::size_t classes,
                   const std::vector<char32_t>& dictionary);

// A reading is kept when it is not empty and not below the minimum confidence (a fraction).
bool keep_reading(const Decoded& reading, float min_confidence);

// A box found from lone ink (a picture, an icon, a check box as well as a character) is kept only
// as a short value of common characters: at most kCaracteresEncreSeule.
inline constexpr std::uint32_t kCaracteresEncreSeule = 4;
bool keep_lone_ink_reading(const Decoded& reading);

// Every box read in turn, unsure or empty readings dropped; boxes as fractions of the page.
// The first model failure ends the whole reading.
Resultat<std::vector<TextItem>, OcrError> read_boxes(const OcrEngine& engine, const GrayImage& page,
                                                     std::span<const DetectedBox> boxes, float min_confidence);

// The part of a page a region asks for: origin and size in page pixels (cw, ch at least 1),
// and the rectangle actually cut, kept inside the page.
struct RegionCut {
  std::uint32_t cx = 0, cy = 0, cw = 1, ch = 1;
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// None when the region, once ordered and clamped to 0..1, has no width or no height.
std::optional<RegionCut> region_cut(const std::array<float, 4>& region, std::uint32_t width, std::uint32_t height);

// A box as fractions of the cut, moved to fractions of the whole page.
std::array<float, 4> cut_to_page(const std::array<float, 4>& bbox, const RegionCut& cut, std::uint32_t width,
                                 std::uint32_t height);

// Detection, reading of every box, reading order; boxes as fractions of the page.
Resultat<OcrOutput, OcrError> detect_and_recognize(const OcrEngine& engine, const GrayImage& page,
                                                   float min_confidence);

}  // namespace vartel::ocr
