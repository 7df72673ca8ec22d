/*
 * Orders text items for reading: sorts them by vertical centre, gathers them greedily into lines,
 * then sorts each line by left edge.
 */
#include "vartel/ocr/ordre_lecture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vartel::ocr {

namespace {

// IEEE 754 total order of f32 as an unsigned key, so NaNs and signed zeros have a place.
std::uint32_t cle_totale(float v) {
  const auto b = std::bit_cast<std::uint32_t>(v);
  // Inverting negatives puts larger magnitudes first; positives gain the top bit to follow them:
  // -0 gives 0x7FFFFFFF, +0 gives 0x80000000.
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

float centre(const TextItem& t) { return (t.bbox[1] + t.bbox[3]) * 0.5f; }

struct Ligne {
  float top, bottom;
  std::vector<TextItem> items;
};

}  // namespace

std::vector<TextItem> reading_order(std::vector<TextItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const TextItem& a, const TextItem& b) {
    return cle_totale(centre(a)) < cle_totale(centre(b));
  });
  std::vector<Ligne> lignes;
  for (TextItem& item : items) {
    const float c = centre(item);
    // Centres arrive ascending, so only the last line can match: one spanning 0.10 to 0.14 takes
    // 0.13, not 0.15. A NaN centre fails and opens a line.
    if (!lignes.empty() && lignes.back().top <= c && c <= lignes.back().bottom) {
      Ligne& l = lignes.back();
      // The band widens, so a tall item can admit later centres.
      l.top = std::fmin(l.top, item.bbox[1]);
      l.bottom = std::fmax(l.bottom, item.bbox[3]);
      l.items.push_back(std::move(item));
    } else {
      lignes.push_back({item.bbox[1], item.bbox[3], {}});
      lignes.back().items.push_back(std::move(item));
    }
  }
  std::vector<TextItem> sortie;
  for (Ligne& l : lignes) {
    std::stable_sort(l.items.begin(), l.items.end(), [](const TextItem& a, const TextItem& b) {
      return cle_totale(a.bbox[0]) < cle_totale(b.bbox[0]);
    });
    for (TextItem& t : l.items) sortie.push_back(std::move(t));
  }
  return sortie;
}

}  // namespace vartel::ocr
