/*
 * Grey-image groundwork for the reading: colour to grey, cutting, picking a background level and
 * resizing. Resizing treats the two axes separately: a table of weights is worked out once per
 * axis, then one pass per axis applies it to a float plane, which becomes bytes only at the end.
 * Large images share their rows among threads; each row writes its own part of the output, so no
 * lock is needed. Cutting and sampling do not check coordinates, so callers must keep them inside
 * the image.
 */
#include "vartel/ocr/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "vartel/onnx/modele.h"

namespace vartel::ocr {

GrayImage GrayImage::blank(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value)};
}

constexpr std::uint64_t kPixelsEnParallele = std::uint64_t{1} << 18;

// The bound is inclusive: 512 x 512 is 262,144 pixels and gets the runner's thread count, 512 x
// 511 stays on one thread.
int fils_pour_pixels(std::uint64_t pixels) {
  return pixels >= kPixelsEnParallele ? onnx::nombre_fils_independants() : 1;
}

// Expects three bytes per pixel with no row padding; the buffer's size is not checked against
// width and height.
GrayImage to_luma(const RgbImage& image) {
  GrayImage gris{image.width, image.height, {}};
  const std::size_t l = image.width;
  gris.pixels.resize(l * image.height);
  const std::uint8_t* rgb = image.pixels.data();
  std::uint8_t* g = gris.pixels.data();
#pragma omp parallel for schedule(dynamic, 16) num_threads(fils_pour_pixels(gris.pixels.size()))
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* p = rgb + y * l * 3;
    for (std::size_t i = y * l; i < (y + 1) * l; ++i, p += 3)
      g[i] = static_cast<std::uint8_t>(luma(p[0], p[1], p[2]));
  }
  return gris;
}

// The rectangle must lie inside the image: nothing is clamped, and a width past the right edge
// would silently copy the start of the next row.
GrayImage crop(const GrayImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
               std::uint32_t height) {
  GrayImage cut{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* debut = image.pixels.data() + static_cast<std::size_t>(top + y) * image.width + left;
    std::copy(debut, debut + width, cut.pixels.data() + static_cast<std::size_t>(y) * width);
  }
  return cut;
}

// The step must be at least 1, or the loops never advance. A step of 4 reads about one pixel in
// sixteen. On a tie the darkest level wins, since the first maximum is kept; an empty image gives
// 0.
std::uint8_t most_common_grey(const GrayImage& image, std::uint32_t step) {
  std::array<std::size_t, 256> histogramme{};
  for (std::uint32_t y = 0; y < image.height; y += step)
    for (std::uint32_t x = 0; x < image.width; x += step) ++histogramme[image.at(x, y)];
  return static_cast<std::uint8_t>(std::max_element(histogramme.begin(), histogramme.end()) - histogramme.begin());
}

// x1 and y1 are exclusive and the rectangle must not be empty. Corners are taken by both loops.
// The count is even, and the upper of the two middle values is returned: 3 x 2 gives 10 values,
// and the sixth smallest is the result.
std::uint8_t edge_median(const GrayImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                         std::uint32_t y1) {
  std::vector<std::uint8_t> v;
  for (std::uint32_t x = x0; x < x1; ++x) {
    v.push_back(image.at(x, y0));
    v.push_back(image.at(x, y1 - 1));
  }
  for (std::uint32_t y = y0; y < y1; ++y) {
    v.push_back(image.at(x0, y));
    v.push_back(image.at(x1 - 1, y));
  }
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

namespace {

float sinc(float x) {
  // The limit at zero; the division below would give NaN.
  if (x == 0.0f) return 1.0f;
  const float px = std::numbers::pi_v<float> * x;
  return std::sin(px) / px;
}

// Must be zero beyond the radius given by rayon, which decides how many source pixels are visited.
float noyau(Filter filtre, float x) {
  x = std::fabs(x);
  if (filtre == Filter::Triangle) return x < 1.0f ? 1.0f - x : 0.0f;
  return x < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
}

float rayon(Filter filtre) { return filtre == Filter::Triangle ? 1.0f : 3.0f; }

// The taps of one output position along one axis: first source index and normalised weights.
struct Taps {
  std::vector<std::uint32_t> debut;
  std::vector<std::uint32_t> nombre;
  std::vector<float> poids;  // nombre[i] weights per output position, back to back
  // Where each position's weights start in poids; counts shrink near the borders, so it can't be
  // computed from the index.
  std::vector<std::size_t> decalage;
};

// Both sizes must be non-zero. Shrinking widens the kernel by the scale so that no source pixel is
// skipped. For 8 to 4 with Triangle, position 0 has centre 1 and support 2, visits pixels 0 to 2
// with raw weights 0.75, 0.75 and 0.25, then divides them by 1.75.
Taps calculer_taps(std::uint32_t source, std::uint32_t cible, Filter filtre) {
  Taps t;
  t.debut.resize(cible);
  t.nombre.resize(cible);
  t.decalage.resize(cible);
  const double echelle = static_cast<double>(source) / cible;
  const double etirement = std::max(echelle, 1.0);
  const double support = rayon(filtre) * etirement;
  for (std::uint32_t i = 0; i < cible; ++i) {
    // Pixel centres sit at half units, in source and target alike; without the 0.5 the result
    // would be shifted.
    const double centre = (i + 0.5) * echelle;
    auto gauche = static_cast<std::int64_t>(std::floor(centre - support));
    auto droite = static_cast<std::int64_t>(std::ceil(centre + support));
    // Pixels outside the image are dropped, not replaced by the edge's, and at least one always
    // remains.
    gauche = std::clamp<std::int64_t>(gauche, 0, source - 1);
    droite = std::clamp<std::int64_t>(droite, gauche + 1, source);
    t.decalage[i] = t.poids.size();
    double somme = 0.0;
    for (std::int64_t j = gauche; j < droite; ++j) {
      const float w = noyau(filtre, static_cast<float>((j + 0.5 - centre) / etirement));
      t.poids.push_back(w);
      somme += w;
    }
    if (somme == 0.0) {
      // Too narrow to catch any weight: take the nearest source pixel.
      const auto proche = std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), gauche, droite - 1);
      for (std::int64_t j = gauche; j < droite; ++j) t.poids[t.decalage[i] + (j - gauche)] = j == proche;
      somme = 1.0;
    }
    // Weights summing to 1 keep a flat area at its own grey, even at borders where part of the
    // kernel was cut off.
    for (std::int64_t j = gauche; j < droite; ++j) {
      t.poids[t.decalage[i] + (j - gauche)] = static_cast<float>(t.poids[t.decalage[i] + (j - gauche)] / somme);
    }
    t.debut[i] = static_cast<std::uint32_t>(gauche);
    t.nombre[i] = static_cast<std::uint32_t>(droite - gauche);
  }
  return t;
}

// One pass along rows (horizontal) or columns (vertical) of a float plane.
template <class T>
std::vector<float> passe(const T* src, std::uint32_t w, std::uint32_t h, const Taps& t,
                         bool horizontal) {
  const std::uint32_t ow = horizontal ? static_cast<std::uint32_t>(t.debut.size()) : w;
  const std::uint32_t oh = horizontal ? h : static_cast<std::uint32_t>(t.debut.size());
  // Starts at zero, which the vertical branch relies on as it adds to it.
  std::vector<float> dst(static_cast<std::size_t>(ow) * oh);
  // Rows are independent: on a busy machine a thread waiting for its core holds up no other.
  const int fils = fils_pour_pixels(static_cast<std::uint64_t>(ow) * oh);
  if (horizontal) {
#pragma omp parallel for schedule(dynamic, 16) num_threads(fils)
    for (std::uint32_t y = 0; y < oh; ++y) {
      const T* ligne = src + static_cast<std::size_t>(y) * w;
      float* sortie = dst.data() + static_cast<std::size_t>(y) * ow;
      for (std::uint32_t x = 0; x < ow; ++x) {
        const float* p = t.poids.data() + t.decalage[x];
        const T* s = ligne + t.debut[x];
        float acc = 0.0f;
        for (std::uint32_t k = 0; k < t.nombre[x]; ++k) acc += p[k] * s[k];
        sortie[x] = acc;
      }
    }
  } else {
#pragma omp parallel for schedule(dynamic, 16) num_threads(fils)
    for (std::uint32_t y = 0; y < oh; ++y) {
      float* sortie = dst.data() + static_cast<std::size_t>(y) * ow;
      const float* p = t.poids.data() + t.decalage[y];
      // Adds whole source rows one after another, so memory is read in order instead of jumping
      // down each column.
      for (std::uint32_t k = 0; k < t.nombre[y]; ++k) {
        const T* ligne = src + static_cast<std::size_t>(t.debut[y] + k) * w;
        const float wk = p[k];
        for (std::uint32_t x = 0; x < ow; ++x) sortie[x] += wk * ligne[x];
      }
    }
  }
  return dst;
}

}  // namespace

GrayImage resize(const GrayImage& image, std::uint32_t width, std::uint32_t height, Filter filtre) {
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) {
    return GrayImage::blank(width, height);
  }
  if (width == image.width && height == image.height) return image;
  std::vector<float> plan;
  const Taps th = calculer_taps(image.width, width, filtre);
  const Taps tv = calculer_taps(image.height, height, filtre);
  // Whichever pass leaves the smaller intermediate plane goes first.
  const bool horizontal_avant =
      static_cast<std::uint64_t>(width) * image.height <= static_cast<std::uint64_t>(image.width) * height;
  // From 1000 x 800 to 500 x 100, rows first would leave 400,000 values and columns first 100,000,
  // so columns go first.
  if (horizontal_avant) {
    plan = passe(image.pixels.data(), image.width, image.height, th, true);
    plan = passe(plan.data(), width, image.height, tv, false);
  } else {
    plan = passe(image.pixels.data(), image.width, image.height, tv, false);
    plan = passe(plan.data(), image.width, height, th, true);
  }
  GrayImage sortie{width, height, std::vector<std::uint8_t>(plan.size())};
  std::transform(plan.begin(), plan.end(), sortie.pixels.begin(), octet_arrondi);
  return sortie;
}

}  // namespace vartel::ocr
