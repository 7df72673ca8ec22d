#include "vartel/ocr/redressement.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vartel/onnx/modele.h"

namespace vartel::ocr {

namespace {

constexpr float kDegresEnRadians = 0.017453292f;

// Truncation toward zero into i64, saturating; NaN gives 0.
std::int64_t tronquer_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

struct Taille {
  std::uint32_t largeur, hauteur;
};

Taille taille_copie(const GrayImage& image) {
  std::uint32_t h = u32_sature(static_cast<float>(image.height) * (1000.0f / static_cast<float>(image.width)));
  if (h == 0) h = 1;
  if (std::uint64_t{1000} * h <= kPixelsMaxCopieInclinaison) return {1000, h};
  // Same proportions, largeur × hauteur within the bound.
  const double rapport = static_cast<double>(image.height) / image.width;
  const double l = std::sqrt(static_cast<double>(kPixelsMaxCopieInclinaison) / rapport);
  const auto largeur = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(l));
  const auto hauteur = static_cast<std::uint32_t>(std::min<double>(
      static_cast<double>(kPixelsMaxCopieInclinaison) / largeur, std::max(1.0, largeur * rapport)));
  return {largeur, std::max<std::uint32_t>(1, hauteur)};
}

struct PointEncre {
  float x, y;
};

// The points column by column, each column from the top: two points one after the other then
// fall in different rows of an angle's projection, whose counts then need not wait on each
// other. An angle's counts, and so its score, do not depend on the order.
std::vector<PointEncre> en_colonnes(const std::vector<PointEncre>& points, std::size_t largeur) {
  std::vector<std::size_t> debut(largeur + 1, 0);
  for (const PointEncre& p : points) ++debut[static_cast<std::size_t>(p.x) + 1];
  for (std::size_t x = 0; x < largeur; ++x) debut[x + 1] += debut[x];
  std::vector<PointEncre> tries(points.size());
  for (const PointEncre& p : points) tries[debut[static_cast<std::size_t>(p.x)]++] = p;
  return tries;
}

// Ink points of the copy, column by column.
std::vector<PointEncre> points_encre(const GrayImage& copie) {
  const std::size_t w = copie.width, h = copie.height;
  // Integral image: entry (x, y) sums every pixel left of column x and above row y.
  std::vector<std::uint64_t> integrale((w + 1) * (h + 1), 0);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint64_t ligne = 0;
    for (std::size_t x = 0; x < w; ++x) {
      ligne += copie.pixels[y * w + x];
      integrale[(y + 1) * (w + 1) + x + 1] = integrale[y * (w + 1) + x + 1] + ligne;
    }
  }
  std::vector<PointEncre> points;
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t y0 = y >= 10 ? y - 10 : 0, y1 = std::min(h - 1, y + 10) + 1;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t x0 = x >= 10 ? x - 10 : 0, x1 = std::min(w - 1, x + 10) + 1;
      const std::uint64_t somme = integrale[y1 * (w + 1) + x1] - integrale[y0 * (w + 1) + x1] -
                                  integrale[y1 * (w + 1) + x0] + integrale[y0 * (w + 1) + x0];
      const std::uint64_t moyenne = somme / ((x1 - x0) * (y1 - y0));
      if (static_cast<std::uint64_t>(copie.pixels[y * w + x]) + 20 < moyenne) {
        points.push_back({static_cast<float>(x), static_cast<float>(y)});
      }
    }
  }
  return en_colonnes(points, w);
}

using Seize = float __attribute__((vector_size(64)));
using SeizeEntiers = std::int32_t __attribute__((vector_size(64)));

// Each point's projection at one angle, y c - x s rounded toward zero, sixteen points at a
// time: the products and the difference are rounded apart (no fused multiply-add), as one
// point at a time would round them, so that every instruction set gives the same rows. Apart
// from the counting, which waits on memory, the arithmetic runs in vectors.
__attribute__((target_clones("avx512f", "arch=haswell", "default"), optimize("fp-contract=off"))) void projeter(
    const float* x, const float* y, std::size_t n, float s, float c, std::int32_t* rangs) {
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    Seize vx, vy;
    std::memcpy(&vx, x + k, sizeof vx);
    std::memcpy(&vy, y + k, sizeof vy);
    const SeizeEntiers r = __builtin_convertvector(vy * c - vx * s, SeizeEntiers);
    std::memcpy(rangs + k, &r, sizeof r);
  }
  for (; k < n; ++k) rangs[k] = static_cast<std::int32_t>(y[k] * c - x[k] * s);
}

}  // namespace

float estimate_skew_degrees(const GrayImage& image) {
  if (image.width <= 1 || image.height <= 1) return 0.0f;
  const Taille t = taille_copie(image);
  const std::vector<PointEncre> points = points_encre(resize(image, t.largeur, t.hauteur, Filter::Triangle));
  if (points.empty()) return 0.0f;
  std::vector<float> xs(points.size()), ys(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) xs[k] = points[k].x, ys[k] = points[k].y;

  const std::int64_t b = static_cast<std::int64_t>(t.largeur) + t.hauteur;
  // Each angle's histogram is its own: the angles are scored in parallel, then compared in
  // order, as one pass would. Handed out one by one, so that on a busy machine a thread
  // waiting for its core holds back one angle, not a share of them.
  constexpr int kAngles = 201;
  constexpr std::size_t kProjectionsEnParallele = std::size_t{1} << 24;
  std::vector<double> scores(kAngles);
  // A few lines' points are scored in a few milliseconds: workers woken for them would spin
  // longer than they work.
  const bool en_parallele = points.size() * kAngles >= kProjectionsEnParallele;
#pragma omp parallel num_threads(en_parallele ? onnx::nombre_fils_independants() : 1)
  {
    std::vector<std::uint32_t> cases(static_cast<std::size_t>(2 * b));
    std::vector<std::int32_t> rangs(points.size());
#pragma omp for schedule(dynamic)
    for (int i = 0; i < kAngles; ++i) {
      const float a = static_cast<float>(i - 100) * 0.1f;
      const float r = a * kDegresEnRadians;
      const float s = std::sin(r), c = std::cos(r);
      std::fill(cases.begin(), cases.end(), 0);
      // A point of the copy lies within its width and height of the origin, and the angles
      // are small: each projection, truncated, falls strictly inside (-b, b).
      projeter(xs.data(), ys.data(), points.size(), s, c, rangs.data());
      std::uint32_t* centre = cases.data() + b;
      for (const std::int32_t k : rangs) ++centre[k];
      // Summed as integers: each square and every partial sum (at most the square of the
      // points' count) is exact, as it is in a double.
      std::uint64_t score = 0;
      for (std::uint32_t n : cases) score += static_cast<std::uint64_t>(n) * n;
      scores[static_cast<std::size_t>(i)] = static_cast<double>(score);
    }
  }
  double meilleur_score = std::numeric_limits<double>::lowest();
  float meilleur_angle = 0.0f;
  for (int i = 0; i < kAngles; ++i) {
    if (scores[static_cast<std::size_t>(i)] > meilleur_score) {
      meilleur_score = scores[static_cast<std::size_t>(i)];
      meilleur_angle = static_cast<float>(i - 100) * 0.1f;
    }
  }
  return meilleur_angle;
}

bool slope_measurable(const GrayImage& image) {
  if (image.width < kLargeurMesurable) return false;
  const int papier = most_common_grey(image);
  std::uint32_t gauche = image.width, droite = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x)
      if (std::abs(static_cast<int>(image.at(x, y)) - papier) > 48) {
        gauche = std::min(gauche, x);
        droite = std::max(droite, x + 1);
      }
    // a page of text gets there in its first lines: the rest need not be read
    if (droite > gauche && droite - gauche >= kLargeurMesurable) return true;
  }
  return false;
}

GrayImage deskew(const GrayImage& image) {
  if (!slope_measurable(image)) return image;
  const float a = estimate_skew_degrees(image);
  if (std::fabs(a) < 0.1f) return image;
  return rotate_about_centre(image, a * -kDegresEnRadians);
}

GrayImage rotate_about_centre(const GrayImage& image, float angle) {
  GrayImage sortie{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
  const float cx = static_cast<float>(image.width) * 0.5f, cy = static_cast<float>(image.height) * 0.5f;
  const float s = std::sin(angle), c = std::cos(angle);
  // Rows in small batches, for the same reason as the angles.
#pragma omp parallel for schedule(dynamic, 16) num_threads(fils_pour_pixels(image.pixels.size()))
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - cy;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float sx = dy * s + dx * c + cx - 0.5f;
      const float sy = dy * c - dx * s + cy - 0.5f;
      sortie.pixels[static_cast<std::size_t>(y) * image.width + x] = sample_bilinear(image, sx, sy);
    }
  }
  return sortie;
}

std::uint8_t sample_bilinear(const GrayImage& image, float sx, float sy) {
  const std::int64_t x0 = tronquer_i64(std::floor(sx)), y0 = tronquer_i64(std::floor(sy));
  const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
  auto voisin = [&](std::int64_t x, std::int64_t y) -> float {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 255.0f;
    return image.pixels[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)];
  };
  // Neighbours one step on, without overflowing at the saturated ends.
  const std::int64_t x1 = x0 == std::numeric_limits<std::int64_t>::max() ? x0 : x0 + 1;
  const std::int64_t y1 = y0 == std::numeric_limits<std::int64_t>::max() ? y0 : y0 + 1;
  const float tl = voisin(x0, y0), tr = voisin(x1, y0), bl = voisin(x0, y1), br = voisin(x1, y1);
  const float v = fy * (fx * br + (1.0f - fx) * bl) + (1.0f - fy) * (fx * tr + (1.0f - fx) * tl);
  return octet_arrondi(v);
}

}  // namespace vartel::ocr
