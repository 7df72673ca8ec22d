// The boxes of a page after the model's map: tiles for a page whose text the size cap would
// shrink too far, their boxes merged across tile edges, each box grown over the accents and
// descenders the map leaves out, and lone characters the map misses boxed from their ink.
// Sections: tiles; text left out; merging; growth; lone ink.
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
  const int fond = most_common_grey(page, kPas);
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

// ---- lone ink

namespace {

// What sets a character apart from a frame or a picture: at most this tall and wide.
constexpr std::uint32_t kEncreHauteurMax = 64, kEncreLargeurMax = 96;
constexpr std::size_t kTachesMax = 2000;
// An em dash at 2x is some 32 pixels long and 2 thick.
constexpr std::uint32_t kTraitLongueurMax = 48, kTraitAllongementMax = 24;

struct Tache {
  std::uint32_t x0, y0, x1, y1;  // right and bottom exclusive
  std::uint32_t largeur() const { return x1 - x0; }
  std::uint32_t hauteur() const { return y1 - y0; }
};

// The 8-connected pieces of ink (far from the paper) outside every box; those touching the page's
// edge (cut off, or a border) or too large for a character are left out; none past kTachesMax.
std::vector<Tache> taches(const GrayImage& page, std::span<const DetectedBox> boxes, int papier) {
  const std::size_t w = page.width, h = page.height;
  std::vector<std::uint8_t> etat(w * h, 0);  // 1: ink to visit, 2: seen
  for (std::size_t i = 0; i < w * h; ++i) etat[i] = std::abs(static_cast<int>(page.pixels[i]) - papier) > 48;
  for (const DetectedBox& b : boxes)
    for (std::uint32_t y = b.y0; y < std::min<std::uint32_t>(b.y1, page.height); ++y)
      for (std::uint32_t x = b.x0; x < std::min<std::uint32_t>(b.x1, page.width); ++x) etat[y * w + x] = 0;
  std::vector<Tache> sortie;
  std::vector<std::size_t> pile;
  for (std::size_t graine = 0; graine < w * h; ++graine) {
    if (etat[graine] != 1) continue;
    Tache t{static_cast<std::uint32_t>(graine % w), static_cast<std::uint32_t>(graine / w),
            static_cast<std::uint32_t>(graine % w) + 1, static_cast<std::uint32_t>(graine / w) + 1};
    etat[graine] = 2;
    pile.assign(1, graine);
    while (!pile.empty()) {
      const std::size_t i = pile.back();
      pile.pop_back();
      const std::uint32_t x = static_cast<std::uint32_t>(i % w), y = static_cast<std::uint32_t>(i / w);
      t = {std::min(t.x0, x), std::min(t.y0, y), std::max(t.x1, x + 1), std::max(t.y1, y + 1)};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = static_cast<std::int64_t>(x) + dx, ny = static_cast<std::int64_t>(y) + dy;
          if (nx < 0 || ny < 0 || nx >= static_cast<std::int64_t>(w) || ny >= static_cast<std::int64_t>(h)) continue;
          const std::size_t j = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
          if (etat[j] == 1) {
            etat[j] = 2;
            pile.push_back(j);
          }
        }
    }
    const bool au_bord = t.x0 == 0 || t.y0 == 0 || t.x1 == page.width || t.y1 == page.height;
    if (!au_bord && t.hauteur() <= kEncreHauteurMax && t.largeur() <= kEncreLargeurMax) sortie.push_back(t);
    // So many pieces are a picture's grain, not lone characters (and pairing them would take
    // their square).
    if (sortie.size() > kTachesMax) return {};
  }
  // A frame holds other ink: a cell's or a button's border, not a character.
  std::vector<Tache> gardees;
  for (const Tache& t : sortie) {
    const bool cadre = std::any_of(sortie.begin(), sortie.end(), [&](const Tache& u) {
      return &u != &t && u.x0 >= t.x0 && u.x1 <= t.x1 && u.y0 >= t.y0 && u.y1 <= t.y1;
    });
    if (!cadre) gardees.push_back(t);
  }
  return gardees;
}

std::uint32_t ecart(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1) {
  return a1 <= b0 ? b0 - a1 : b1 <= a0 ? a0 - b1 : 0;
}

// The pieces of one character or one short value: pieces closer than 0.6 of the larger one's
// larger side (the bars of =, the parts of %, the digits of 12).
struct Groupe {
  Tache t;
  std::uint32_t piece_large = 0;  // the widest piece
};

std::vector<Groupe> grouper(const std::vector<Tache>& pieces) {
  std::vector<std::size_t> parent(pieces.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  auto racine = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < pieces.size(); ++i)
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      const Tache &a = pieces[i], &b = pieces[j];
      const std::uint32_t cote = std::max({a.largeur(), a.hauteur(), b.largeur(), b.hauteur()});
      const std::uint32_t seuil = std::max<std::uint32_t>(2, cote * 6 / 10);
      if (ecart(a.x0, a.x1, b.x0, b.x1) <= seuil && ecart(a.y0, a.y1, b.y0, b.y1) <= seuil) parent[racine(i)] = racine(j);
    }
  std::vector<Groupe> groupes(pieces.size());
  std::vector<bool> vu(pieces.size(), false);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Groupe& g = groupes[racine(i)];
    const Tache& p = pieces[i];
    g.t = vu[racine(i)] ? Tache{std::min(g.t.x0, p.x0), std::min(g.t.y0, p.y0), std::max(g.t.x1, p.x1), std::max(g.t.y1, p.y1)} : p;
    g.piece_large = std::max(g.piece_large, p.largeur());
    vu[racine(i)] = true;
  }
  std::vector<Groupe> sortie;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (vu[i] && racine(i) == i) sortie.push_back(groupes[i]);
  return sortie;
}

// A dash's thickness, antialiasing included: its ink's weight per column, in pixels of full ink.
float epaisseur(const GrayImage& page, const Tache& t, int papier) {
  int plein = 1;
  std::uint64_t poids = 0;
  for (std::uint32_t y = t.y0; y < t.y1; ++y)
    for (std::uint32_t x = t.x0; x < t.x1; ++x) {
      const int e = std::abs(static_cast<int>(page.at(x, y)) - papier);
      plein = std::max(plein, e);
      poids += static_cast<std::uint64_t>(e);
    }
  return static_cast<float>(poids) / static_cast<float>(plein) / static_cast<float>(t.largeur());
}

// The box training cuts around a line's ink: a height hb (the ink's, at least 8 pixels; a sign
// as wide as tall reads at its width and a little more; a dash at eight times its thickness, as
// a font about twelve times as large as its dash is cut at 0.7 of its size), a quarter of it of
// paper above and below, 0.45 of it on each side; clipped to the page.
DetectedBox boite_encre(const GrayImage& page, const Groupe& g, int papier) {
  const float ih = static_cast<float>(g.t.hauteur()), iw = static_cast<float>(g.t.largeur());
  const bool trait = 3.0f * ih <= iw;
  const float hb = trait ? std::max(8.0f, 8.0f * epaisseur(page, g.t, papier))
                         : std::max({ih, 8.0f, std::min(static_cast<float>(g.piece_large) + 4.0f, 2.0f * ih + 4.0f)});
  const float cy = (static_cast<float>(g.t.y0) + static_cast<float>(g.t.y1)) / 2.0f;
  auto borne = [](float v, std::uint32_t n) {
    return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0f, static_cast<float>(n)));
  };
  DetectedBox b{borne(static_cast<float>(g.t.x0) - 0.45f * hb, page.width), borne(cy - 0.75f * hb, page.height),
                borne(static_cast<float>(g.t.x1) + 0.45f * hb, page.width), borne(cy + 0.75f * hb, page.height)};
  b.lone_ink = true;
  return b;
}

bool se_touchent(const DetectedBox& a, const DetectedBox& b) {
  return recouvrement(a.x0, a.x1, b.x0, b.x1) > 0 && recouvrement(a.y0, a.y1, b.y0, b.y1) > 0;
}

}  // namespace

std::vector<DetectedBox> lone_ink_boxes(const GrayImage& page, std::span<const DetectedBox> boxes) {
  std::vector<DetectedBox> sortie;
  if (page.width < 3 || page.height < 3) return sortie;
  const int papier = most_common_grey(page, page.width * page.height > (1u << 22) ? 2 : 1);
  for (const Groupe& g : grouper(taches(page, boxes, papier))) {
    if (g.t.hauteur() > kEncreHauteurMax || g.t.largeur() > kEncreLargeurMax) continue;
    // A line longer than a dash is a widget's border or a separator.
    if (g.t.largeur() > std::min(kTraitLongueurMax, kTraitAllongementMax * g.t.hauteur())) continue;
    const DetectedBox b = boite_encre(page, g, papier);
    // Next to a line, ink is a piece of it the growth left out (an accent, a comma).
    if (std::any_of(boxes.begin(), boxes.end(), [&](const DetectedBox& o) { return se_touchent(b, o); })) continue;
    if (sortie.size() == kMaxBoitesEncre) break;
    sortie.push_back(b);
  }
  return sortie;
}

std::optional<DetectedBox> lone_ink_recut(const GrayImage& page, const DetectedBox& box) {
  if (box.x1 <= box.x0 || box.y1 <= box.y0 || box.x1 > page.width || box.y1 > page.height) return std::nullopt;
  // The box and as much again around it, so that ink reaching past the box is seen whole.
  const std::uint32_t m = box.y1 - box.y0;
  const std::uint32_t x0 = moins_sature(box.x0, m), y0 = moins_sature(box.y0, m);
  const std::uint32_t x1 = std::min(page.width, box.x1 + m), y1 = std::min(page.height, box.y1 + m);
  const GrayImage autour = crop(page, x0, y0, x1 - x0, y1 - y0);
  std::optional<Groupe> seul;
  const int papier = most_common_grey(autour, 1);
  for (Groupe g : grouper(taches(autour, {}, papier))) {
    g.t = {g.t.x0 + x0, g.t.y0 + y0, g.t.x1 + x0, g.t.y1 + y0};
    if (recouvrement(g.t.x0, g.t.x1, box.x0, box.x1) == 0 || recouvrement(g.t.y0, g.t.y1, box.y0, box.y1) == 0) continue;
    if (seul || g.t.hauteur() > kEncreHauteurMax || g.t.largeur() > kEncreLargeurMax) return std::nullopt;
    seul = g;
  }
  if (!seul) return std::nullopt;
  return boite_encre(page, *seul, papier);
}

}  // namespace vartel::ocr
