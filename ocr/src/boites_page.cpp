// The boxes of a page after the model's map: tiles for a page whose text the size cap would
// shrink too far, their boxes merged across tile edges, and each box grown over the accents and
// descenders the map leaves out.
// Sections: tiles; text left out; merging; growth.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "vartel/ocr/detection.h"

namespace vartel::ocr {

namespace {

constexpr std::uint32_t kCoteTuile = 960;
// Lines up to about half of this tall lie whole in one of two tiles that overlap by it.
constexpr std::uint32_t kRecouvrement = 160;

std::uint32_t moins_sature(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

std::uint32_t recouvrement(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1) {
  return moins_sature(std::min(a1, b1), std::max(a0, b0));
}

// Starts of the tiles along a side: equal tiles, the last one ending at the side's end.
std::vector<std::uint32_t> debuts(std::uint32_t cote) {
  if (cote <= kCoteTuile) return {0};
  const std::uint32_t n = (cote - kRecouvrement + (kCoteTuile - kRecouvrement) - 1) / (kCoteTuile - kRecouvrement);
  std::vector<std::uint32_t> d;
  for (std::uint32_t i = 0; i < n; ++i)
    d.push_back(static_cast<std::uint32_t>(static_cast<std::uint64_t>(cote - kCoteTuile) * i / (n - 1)));
  return d;
}

}  // namespace

// ---- tiles

std::vector<DetectionTile> detection_tiles(std::uint32_t width, std::uint32_t height) {
  std::vector<DetectionTile> tuiles;
  for (std::uint32_t y : debuts(height))
    for (std::uint32_t x : debuts(width))
      tuiles.push_back({x, y, std::min(kCoteTuile, width), std::min(kCoteTuile, height)});
  return tuiles;
}

// ---- text left out

// Ink is what differs clearly from the page's most common grey; a twentieth of it outside every
// box, and more than a few specks, means the map missed text.
bool text_left_out(const GrayImage& page, std::span<const DetectedBox> boxes) {
  constexpr std::uint32_t kPas = 2;
  std::array<std::size_t, 256> histogramme{};
  for (std::uint32_t y = 0; y < page.height; y += kPas)
    for (std::uint32_t x = 0; x < page.width; x += kPas) ++histogramme[page.at(x, y)];
  const int fond = static_cast<int>(std::max_element(histogramme.begin(), histogramme.end()) - histogramme.begin());
  const std::uint32_t cw = (page.width + kPas - 1) / kPas, ch = (page.height + kPas - 1) / kPas;
  std::vector<bool> couvert(static_cast<std::size_t>(cw) * ch, false);
  for (const DetectedBox& b : boxes)
    for (std::uint32_t y = (b.y0 + kPas - 1) / kPas; y < std::min(ch, (b.y1 + kPas - 1) / kPas); ++y)
      for (std::uint32_t x = (b.x0 + kPas - 1) / kPas; x < std::min(cw, (b.x1 + kPas - 1) / kPas); ++x)
        couvert[static_cast<std::size_t>(y) * cw + x] = true;
  std::size_t encre = 0, dehors = 0;
  for (std::uint32_t y = 0; y < ch; ++y)
    for (std::uint32_t x = 0; x < cw; ++x) {
      if (std::abs(static_cast<int>(page.at(x * kPas, y * kPas)) - fond) <= 64) continue;
      ++encre;
      dehors += !couvert[static_cast<std::size_t>(y) * cw + x];
    }
  return dehors > 64 && dehors * 20 > encre;
}

// Half the boxes or more under kHauteurDetectee once scaled: the map found lines it cuts into
// pieces at that size, and misses some.
bool lines_too_small(std::span<const DetectedBox> boxes, float r) {
  if (boxes.empty()) return false;
  std::vector<std::uint32_t> hauteurs;
  for (const DetectedBox& b : boxes) hauteurs.push_back(b.y1 - b.y0);
  std::nth_element(hauteurs.begin(), hauteurs.begin() + static_cast<std::ptrdiff_t>(hauteurs.size() / 2), hauteurs.end());
  return static_cast<float>(hauteurs[hauteurs.size() / 2]) * r < kHauteurDetectee;
}

// ---- merging

std::vector<DetectedBox> merge_tiles(std::span<const DetectionTile> tiles,
                                     const std::vector<std::vector<DetectedBox>>& boxes) {
  std::uint32_t hauteur = 0;
  for (const DetectionTile& t : tiles) hauteur = std::max(hauteur, t.y + t.height);
  // A box on a tile's inner top or bottom edge is cut there; the tile beside has it whole.
  struct Boite {
    DetectedBox b;
    std::size_t tuile;
  };
  std::vector<Boite> gardees;
  for (std::size_t i = 0; i < tiles.size() && i < boxes.size(); ++i) {
    const DetectionTile& t = tiles[i];
    for (const DetectedBox& b : boxes[i]) {
      const bool coupee_haut = t.y > 0 && b.y0 <= t.y + 1;
      const bool coupee_bas = t.y + t.height < hauteur && b.y1 + 1 >= t.y + t.height;
      if (!coupee_haut && !coupee_bas) gardees.push_back({b, i});
    }
  }
  // Pieces of one line in tiles side by side overlap: each group becomes its union.
  std::vector<std::size_t> parent(gardees.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  auto racine = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < gardees.size(); ++i) {
    for (std::size_t j = i + 1; j < gardees.size(); ++j) {
      const DetectedBox &a = gardees[i].b, &b = gardees[j].b;
      if (gardees[i].tuile == gardees[j].tuile || recouvrement(a.x0, a.x1, b.x0, b.x1) == 0) continue;
      const std::uint32_t plus_basse = std::min(a.y1 - a.y0, b.y1 - b.y0);
      if (2 * recouvrement(a.y0, a.y1, b.y0, b.y1) >= plus_basse) parent[racine(i)] = racine(j);
    }
  }
  std::vector<DetectedBox> unions(gardees.size());
  std::vector<bool> vue(gardees.size(), false);
  for (std::size_t i = 0; i < gardees.size(); ++i) {
    const std::size_t r = racine(i);
    const DetectedBox& b = gardees[i].b;
    DetectedBox& u = unions[r];
    u = vue[r] ? DetectedBox{std::min(u.x0, b.x0), std::min(u.y0, b.y0), std::max(u.x1, b.x1), std::max(u.y1, b.y1)} : b;
    vue[r] = true;
  }
  std::vector<DetectedBox> sortie;
  for (std::size_t i = 0; i < gardees.size(); ++i)
    if (vue[i]) sortie.push_back(unions[i]);
  std::stable_sort(sortie.begin(), sortie.end(),
                   [](const DetectedBox& a, const DetectedBox& b) { return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0; });
  if (sortie.size() > kMaxBoites) sortie.resize(kMaxBoites);
  return sortie;
}

std::vector<DetectedBox> keep_tall_boxes(std::span<const DetectedBox> whole_page, std::vector<DetectedBox> tiled) {
  std::vector<DetectedBox> hautes;
  for (const DetectedBox& b : whole_page)
    if (b.y1 - b.y0 > kRecouvrement / 2) hautes.push_back(b);
  std::erase_if(tiled, [&](const DetectedBox& b) {
    const std::uint64_t aire = static_cast<std::uint64_t>(b.x1 - b.x0) * (b.y1 - b.y0);
    return std::any_of(hautes.begin(), hautes.end(), [&](const DetectedBox& h) {
      return 2 * static_cast<std::uint64_t>(recouvrement(b.x0, b.x1, h.x0, h.x1)) * recouvrement(b.y0, b.y1, h.y0, h.y1) >
             aire;
    });
  });
  tiled.insert(tiled.end(), hautes.begin(), hautes.end());
  if (tiled.size() > kMaxBoites) tiled.resize(kMaxBoites);
  return tiled;
}

// ---- growth

namespace {

// The box's paper: its edges, which the map's widening leaves mostly outside the ink (a tight
// box's sides at least).
int fond_boite(const GrayImage& page, const DetectedBox& b) { return edge_median(page, b.x0, b.y0, b.x1, b.y1); }

// Ink in a row of the box's columns: the count of pixels far from its paper.
std::uint32_t encre_rangee(const GrayImage& page, const DetectedBox& b, std::uint32_t y, int fond) {
  std::uint32_t encre = 0;
  for (std::uint32_t x = b.x0; x < b.x1; ++x) encre += std::abs(static_cast<int>(page.at(x, y)) - fond) > 48;
  return encre;
}

// The rows the box may take on one side (pas -1 upward, +1 downward): up to `portee` rows, never
// a row another box holds nor a border's (ink over half the width). Growth reaches the last row
// of ink found there (an accent, a descender) and `marge` rows of paper past it; without ink
// there, only what the `papier` rows between the edge and the box's own ink lack of `voulu`.
std::uint32_t bord_grandi(const GrayImage& page, const DetectedBox& b, int fond, std::uint32_t depart, int pas,
                          std::uint32_t portee, std::uint32_t marge, std::uint32_t papier, std::uint32_t voulu,
                          const std::function<bool(std::uint32_t)>& libre) {
  std::uint32_t ouvertes = 0, derniere_encre = 0;
  for (std::uint32_t k = 1; k <= portee; ++k) {
    const std::int64_t y = static_cast<std::int64_t>(depart) + pas * static_cast<std::int64_t>(k);
    if (y < 0 || y >= page.height || !libre(static_cast<std::uint32_t>(y))) break;
    const std::uint32_t encre = encre_rangee(page, b, static_cast<std::uint32_t>(y), fond);
    if (2 * encre > b.x1 - b.x0) break;
    ouvertes = k;
    if (encre > 0) derniere_encre = k;
  }
  const std::uint32_t k =
      std::min(ouvertes, derniere_encre ? derniere_encre + marge : (voulu > papier ? voulu - papier : 0));
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(depart) + pas * static_cast<std::int64_t>(k));
}

}  // namespace

std::vector<DetectedBox> grow_boxes(const GrayImage& page, std::vector<DetectedBox> boxes) {
  const std::vector<DetectedBox> avant = boxes;
  // The boxes above or below each one: those it shares columns with.
  std::vector<std::vector<std::size_t>> voisines(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = 0; j < boxes.size(); ++j)
      if (i != j && recouvrement(boxes[i].x0, boxes[i].x1, boxes[j].x0, boxes[j].x1) > 0) voisines[i].push_back(j);
  auto libre = [&](const std::vector<DetectedBox>& autres, std::size_t i) {
    return [&autres, &voisines, i](std::uint32_t y) {
      return std::none_of(voisines[i].begin(), voisines[i].end(),
                          [&](std::size_t j) { return y >= autres[j].y0 && y < autres[j].y1; });
    };
  };
  auto rangees = [](float part, std::uint32_t n) {
    return static_cast<std::uint32_t>(std::lround(part * static_cast<float>(n)));
  };
  // Each box's paper and the first and last rows of its own ink (none: the box stays).
  struct Encre {
    int fond = 0;
    std::uint32_t haut = 0, bas = 0;
    bool vue = false;
  };
  auto encre_de = [&](const DetectedBox& b, int fond) {
    Encre e{fond, 0, 0, false};
    for (std::uint32_t y = b.y0; y < b.y1; ++y) {
      if (encre_rangee(page, b, y, e.fond) == 0) continue;
      if (!e.vue) e.haut = y;
      e.bas = y;
      e.vue = true;
    }
    return e;
  };
  std::vector<Encre> encres(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i].x1 > boxes[i].x0 && boxes[i].y1 > boxes[i].y0) encres[i] = encre_de(boxes[i], fond_boite(page, boxes[i]));
  // Upward first, over accents, to the line above as the map found it; then downward, over
  // descenders and cedillas, to the line below as it has grown. Without ink past an edge, the
  // paper there is made at least that of the other side, as a line is cut around its ink: a
  // lone 0 high in its box reads as a degree sign.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Encre& e = encres[i];
    if (!e.vue) continue;
    DetectedBox& b = boxes[i];
    const std::uint32_t marge = rangees(kMargeCroissance, e.bas - e.haut + 1);
    b.y0 = bord_grandi(page, b, e.fond, b.y0, -1, rangees(kCroissanceHaut, b.y1 - b.y0), marge, e.haut - b.y0,
                       std::max(marge, b.y1 - 1 - e.bas), libre(avant, i));
  }
  const std::vector<DetectedBox> montees = boxes;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!encres[i].vue) continue;
    DetectedBox& b = boxes[i];
    const Encre e = encre_de(b, encres[i].fond);
    const std::uint32_t marge = rangees(kMargeCroissance, e.bas - e.haut + 1);
    const std::uint32_t bas =
        bord_grandi(page, b, e.fond, b.y1 - 1, 1, rangees(kCroissanceBas, avant[i].y1 - avant[i].y0), marge,
                    b.y1 - 1 - e.bas, std::max(marge, e.haut - b.y0), libre(montees, i));
    b.y1 = bas + 1;
    // Paper beyond kPapierMax of the ink's height is cut off, as lines are cut around their
    // ink: a lone 0 small in a tall box reads as a degree sign. Thin ink (a dash) counts as
    // half the box's height.
    const Encre f = encre_de(b, encres[i].fond);
    const std::uint32_t garde = rangees(kPapierMax, std::max(f.bas - f.haut + 1, (b.y1 - b.y0) / 2));
    b.y0 = std::max(b.y0, f.haut > garde ? f.haut - garde : 0);
    b.y1 = std::min(b.y1, f.bas + 1 + garde);
  }
  return boxes;
}

}  // namespace vartel::ocr
