/*
 * Checks the order in which recognised items are put for reading: grouped into lines by their
 * vertical centres, then from left to right. Each case goes through a helper that joins the
 * ordered texts with spaces, so one string comparison shows the whole order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vartel/ocr/ordre_lecture.h"

using namespace vartel::ocr;

namespace {

TextItem item(const char* t, float x0, float y0, float x1, float y1) { return {t, {x0, y0, x1, y1}}; }

std::string ordre(std::vector<TextItem> items) {
  std::string s;
  for (const TextItem& t : reading_order(std::move(items))) s += (s.empty() ? "" : " ") + t.text;
  return s;
}

}  // namespace

TEST(ReadingOrder, LinesThenLeftToRight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Cas {
    const char* quoi;
    std::vector<TextItem> items;
    std::string attendu;
  };
  // In the first case the centres are A 0.15, B 0.20 and C 0.23. B joins A's band of 0.10 to 0.20
  // and stretches it to 0.26, which lets C in; x0 then gives C B A. In the tall case C's centre,
  // 0.325, lies in B's band and not in A's.
  const Cas cas[] = {
      {"band grows to take C", {item("C", 0.1f, 0.20f, 0.2f, 0.26f), item("B", 0.3f, 0.14f, 0.4f, 0.26f),
                                item("A", 0.5f, 0.10f, 0.6f, 0.20f)}, "C B A"},
      {"centre below the band opens a line", {item("B", 0.0f, 0.12f, 0.1f, 0.30f), item("A", 0.5f, 0.10f, 0.6f, 0.20f)},
       "A B"},
      {"x0 decides within a line", {item("droite", 0.7f, 0.09f, 0.9f, 0.21f), item("gauche", 0.1f, 0.11f, 0.3f, 0.19f)},
       "gauche droite"},
      {"equal keys keep detection order", {item("un", 0.1f, 0.1f, 0.2f, 0.2f), item("deux", 0.1f, 0.1f, 0.2f, 0.2f)},
       "un deux"},
      {"a tall item joins the last line",
       {item("A", 0.5f, 0.10f, 0.6f, 0.20f), item("B", 0.5f, 0.25f, 0.6f, 0.35f), item("C", 0.0f, 0.15f, 0.1f, 0.50f)},
       "A C B"},
      {"page of two lines",
       {item("monde", 0.5f, 0.1f, 0.8f, 0.2f), item("suite", 0.1f, 0.5f, 0.4f, 0.6f), item("Bonjour", 0.1f, 0.1f, 0.4f, 0.2f)},
       "Bonjour monde suite"},
      {"a NaN centre has a place and joins nothing", {item("n", 0.0f, nan, 0.1f, 0.2f), item("a", 0.0f, 0.1f, 0.1f, 0.2f)},
       "a n"},
      {"no item", {}, ""},
  };
  for (const Cas& c : cas) EXPECT_EQ(ordre(c.items), c.attendu) << c.quoi;
}
