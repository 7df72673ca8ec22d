// Resize (and Upsample, its opset-9 form). Nearest, linear and cubic sampling are all
// separable, so the input is resampled one axis at a time, each axis through a table of taps.
// Sections: attributes (mode, ROI, scales or sizes) · taps per axis (coordinates, rounding, cubic
// weights) · resampling one axis at a time · inference and run.
#include <algorithm>
#include <cmath>

#include "commun.h"

namespace vartel::onnx::ops {

namespace {

// Resizes f32 tensors through per-axis tables of source indices and weights. parametres_resize
// gathers and checks the node's settings; inference keeps only the resulting shape, while the run
// derives the settings again, builds a table per axis with prises and sets aside the axes that
// identite finds unchanged. When only the last two axes change, plan_separe reads the input
// directly; otherwise passe handles one axis at a time through temporary buffers. Attributes must
// be read before the roi and the scales, whose handling depends on the coordinate transformation.
enum class Mode { Plus_proche, Lineaire, Cubique };

// Filled in stages by parametres_resize: attributes, then roi, then output extents and scales. On
// success each vector and sortie hold one entry per input axis.
struct ParametresResize {
  Mode mode = Mode::Plus_proche;
  std::string transformation = "half_pixel";
  std::string arrondi = "round_prefer_floor";  // nearest_mode; "simple" is the older opsets' rule
  float coefficient_a = -0.75f;
  bool exclure_exterieur = false;
  float extrapolation = 0.0f;
  std::vector<float> echelles;  // per axis, as the coordinate transform uses them
  // Start and end of the crop as fractions of each axis; 0 and 1 cover it whole.
  std::vector<float> roi_debut, roi_fin;
  Forme sortie;
};

// "bilinear" is accepted for Upsample only, and cubic only where the caller allows it.
Resultat<Mode> lire_mode(const Noeud& noeud, bool cubique_permis) {
  const std::string m = attr_texte(noeud, "mode", "nearest");
  if (m == "nearest") return Mode::Plus_proche;
  if (m == "linear" || (noeud.op == "Upsample" && m == "bilinear")) return Mode::Lineaire;
  if (m == "cubic" && cubique_permis) return Mode::Cubique;
  return erreur(noeud, "unknown mode '" + m + "'");
}

Resultat<void> lire_attributs(const Noeud& noeud, int opset, ParametresResize& p) {
  const bool forme_ancienne = noeud.op == "Upsample" || opset < 11;
  auto mode = lire_mode(noeud, !forme_ancienne);
  VARTEL_PROPAGER(mode);
  p.mode = *mode;
  // The older forms take no coordinate or rounding attributes: both rules are fixed here and the
  // remaining fields keep their defaults.
  if (forme_ancienne) {
    p.transformation = "asymmetric";
    p.arrondi = noeud.op == "Upsample" ? "floor" : "simple";
    return {};
  }
  p.transformation = attr_texte(noeud, "coordinate_transformation_mode", "half_pixel");
  static const char* const transformations[] = {"half_pixel", "pytorch_half_pixel",        "align_corners",
                                                "asymmetric", "tf_half_pixel_for_nearest", "tf_crop_and_resize"};
  // Unknown names must be stopped here, because coordonnee treats any name it does not recognise
  // as asymmetric.
  if (std::find_if(std::begin(transformations), std::end(transformations),
                   [&](const char* t) { return p.transformation == t; }) == std::end(transformations))
    return erreur(noeud, "unknown coordinate_transformation_mode '" + p.transformation + "'");
  p.arrondi = attr_texte(noeud, "nearest_mode", "round_prefer_floor");
  // arrondir would likewise fall back to floor on an unknown name. "simple" is internal, so a node
  // that asks for it is refused.
  if (p.arrondi != "round_prefer_floor" && p.arrondi != "round_prefer_ceil" && p.arrondi != "floor" &&
      p.arrondi != "ceil")
    return erreur(noeud, "unknown nearest_mode '" + p.arrondi + "'");
  p.coefficient_a = attr_reel(noeud, "cubic_coeff_a", -0.75f);
  p.exclure_exterieur = attr_entier(noeud, "exclude_outside", 0) != 0;
  p.extrapolation = attr_reel(noeud, "extrapolation_value", 0.0f);
  return {};
}

// A constant input that may be absent or empty; nullopt when it gives nothing.
Resultat<std::optional<std::vector<float>>> valeurs_facultatives(const Noeud& noeud, Infos entrees, std::size_t k,
                                                                 const char* role) {
  const InfoEntree* e = entree(entrees, k);
  // An empty tensor counts as absent, so a node may pass empty scales in order to reach sizes.
  // This comes before the constant test, so an empty input need not be constant.
  if (!e || produit(e->forme) == 0) return std::optional<std::vector<float>>{};
  if (!e->valeur)
    return erreur(noeud, std::string("the ") + role + " (input " + std::to_string(k) +
                             ") must be a constant to fix the output shape");
  return std::optional<std::vector<float>>{reels_de(*e->valeur)};
}

Resultat<void> lire_roi(const Noeud& noeud, Infos entrees, std::size_t rang, ParametresResize& p) {
  p.roi_debut.assign(rang, 0.0f);
  p.roi_fin.assign(rang, 1.0f);
  // Other transformations ignore the roi, even one that is not constant.
  if (p.transformation != "tf_crop_and_resize") return {};
  auto roi = valeurs_facultatives(noeud, entrees, 1, "roi");
  VARTEL_PROPAGER(roi);
  if (!*roi || (*roi)->size() != 2 * rang) return erreur(noeud, "tf_crop_and_resize needs a roi of 2 values per axis");
  // Coordinates are made from the roi and turned into indices: they must be finite.
  if (!std::all_of((*roi)->begin(), (*roi)->end(), [](float v) { return std::isfinite(v) && std::fabs(v) < 1e6f; }))
    return erreur(noeud, "the roi holds a value out of range");
  // The roi lists all starts, then all ends: for rank 2, [0, 0.25, 1, 0.75] crops the second axis
  // to 0.25..0.75.
  p.roi_debut.assign((*roi)->begin(), (*roi)->begin() + static_cast<std::ptrdiff_t>(rang));
  p.roi_fin.assign((*roi)->begin() + static_cast<std::ptrdiff_t>(rang), (*roi)->end());
  return {};
}

// Output extents from scales: floor(extent x scale), of the crop for tf_crop_and_resize.
Resultat<void> par_echelles(const Noeud& noeud, const Forme& x, const std::vector<float>& echelles,
                            ParametresResize& p) {
  for (std::size_t a = 0; a < x.size(); ++a) {
    const float e = echelles[a];
    // Written as a negation so that NaN is refused as well as zero and negative scales. Upsample
    // may not shrink an axis.
    if (!(e > 0.0f) || (noeud.op == "Upsample" && e < 1.0f))
      return erreur(noeud, "scale " + std::to_string(e) + " is not allowed");
    // An extent of 10 cropped to 0.25..0.75 at scale 2 gives floor(10 x 0.5 x 2) = 10.
    const double etendue = p.transformation == "tf_crop_and_resize" ? p.roi_fin[a] - p.roi_debut[a] : 1.0;
    const double taille = std::floor(static_cast<double>(x[a]) * etendue * static_cast<double>(e));
    // Checked before the cast, which is undefined for values int64 cannot hold. NaN and the
    // negative extent of a reversed crop fail too.
    if (!(taille >= 0.0 && taille < 9.0e15)) return erreur(noeud, "the output extent would be out of range");
    p.sortie[a] = static_cast<std::int64_t>(taille);
    // The scale is kept as given, not recomputed from the rounded extent: 5 at scale 1.5 gives 7,
    // yet coordinates still use 1.5 and not 1.4.
    p.echelles[a] = e;
  }
  return {};
}

// Output extents given; the coordinate transform then uses output / input as the scale.
Resultat<void> par_tailles(const Noeud& noeud, const Forme& x, const std::vector<float>& tailles, ParametresResize& p) {
  for (std::size_t a = 0; a < x.size(); ++a) {
    const float t = tailles[a];
    // Sizes arrive as floats, so fractions, negatives and NaN are refused before the cast.
    if (!(t >= 0.0f && t < 9.0e15f) || t != std::floor(t))
      return erreur(noeud, "size " + std::to_string(t) + " is not allowed");
    p.sortie[a] = static_cast<std::int64_t>(t);
    if (x[a] == 0 && p.sortie[a] > 0) return erreur(noeud, "cannot resize an empty axis to a non-empty one");
    // Going from 4 to 6 gives a scale of 1.5. An empty axis can only stay empty, and 1 avoids
    // dividing by zero.
    p.echelles[a] = x[a] > 0 ? static_cast<float>(p.sortie[a]) / static_cast<float>(x[a]) : 1.0f;
  }
  return {};
}

Resultat<ParametresResize> parametres_resize(const Noeud& noeud, Infos entrees, int opset) {
  const InfoEntree& x = *entrees[0];
  if (x.type != TypeElement::F32) return erreur(noeud, "the input must be f32");
  ParametresResize p;
  VARTEL_PROPAGER(lire_attributs(noeud, opset, p));
  const std::size_t rang = x.forme.size();
  // Before opset 11 the scales are input 1; from 11 on: roi, scales, sizes.
  const bool forme_ancienne = noeud.op == "Upsample" || opset < 11;
  auto echelles = valeurs_facultatives(noeud, entrees, forme_ancienne ? 1 : 2, "scales");
  VARTEL_PROPAGER(echelles);
  std::optional<std::vector<float>> tailles;
  if (!forme_ancienne) {
    auto t = valeurs_facultatives(noeud, entrees, 3, "sizes");
    VARTEL_PROPAGER(t);
    tailles = *t;
  }
  // Equal flags mean that both were given or neither, and each case is an error.
  if (echelles->has_value() == tailles.has_value())
    return erreur(noeud, "exactly one of scales and sizes must be given");
  const std::vector<float>& donnees = echelles->has_value() ? **echelles : *tailles;
  // Every axis needs a value, batch and channel included: a rank 4 input takes four.
  if (donnees.size() != rang)
    return erreur(noeud, std::string(echelles->has_value() ? "scales" : "sizes") + " has " +
                             std::to_string(donnees.size()) + " values for rank " + std::to_string(rang));
  // par_echelles needs the crop to find the extents, so the roi is read first.
  VARTEL_PROPAGER(lire_roi(noeud, entrees, rang, p));
  p.sortie.assign(rang, 0);
  p.echelles.assign(rang, 1.0f);
  auto r = echelles->has_value() ? par_echelles(noeud, x.forme, donnees, p) : par_tailles(noeud, x.forme, donnees, p);
  VARTEL_PROPAGER(r);
  return p;
}

// The taps of one axis: output j reads indices[j * n + t] with weight poids[j * n + t].
struct Prises {
  // Taps per output: 1 for nearest, 2 for linear, 4 for cubic.
  std::int64_t n = 1;
  std::vector<std::int64_t> indices;
  std::vector<float> poids;
  std::vector<char> hors;  // the coordinate falls outside the crop (tf_crop_and_resize)
};

// Maps output position j to a fractional input position. Doubling an axis of 4 with half_pixel
// sends j = 0 to -0.25 and j = 3 to 1.25; with align_corners, j = 7 lands exactly on 3. Results
// may lie outside the axis, and prises deals with that.
float coordonnee(const ParametresResize& p, std::size_t a, std::int64_t j, std::int64_t in, std::int64_t out) {
  const float x = static_cast<float>(j), e = p.echelles[a];
  const std::string& t = p.transformation;
  if (t == "half_pixel") return (x + 0.5f) / e - 0.5f;
  if (t == "pytorch_half_pixel") return out > 1 ? (x + 0.5f) / e - 0.5f : 0.0f;
  // A single output would divide by out - 1 = 0, so it takes the first sample.
  if (t == "align_corners") return out == 1 ? 0.0f : x * static_cast<float>(in - 1) / static_cast<float>(out - 1);
  if (t == "tf_half_pixel_for_nearest") return (x + 0.5f) / e;
  if (t == "tf_crop_and_resize") {
    const float d = p.roi_debut[a], f = p.roi_fin[a], l = static_cast<float>(in - 1);
    // The outputs spread evenly from the crop's start to its end: for in = 5, roi 0.25..0.75 and
    // out = 3 they fall on 1, 2 and 3. A single output takes the middle, 2.
    return out > 1 ? d * l + x * (f - d) * l / static_cast<float>(out - 1) : 0.5f * (d + f) * l;
  }
  return x / e;  // asymmetric
}

std::int64_t arrondir(const std::string& arrondi, float x, float echelle) {
  // The two rounding rules differ only on ties: 2.5 gives ceil(2.0) = 2 here and floor(3.0) = 3
  // below.
  if (arrondi == "round_prefer_floor") return static_cast<std::int64_t>(std::ceil(x - 0.5f));
  if (arrondi == "round_prefer_ceil") return static_cast<std::int64_t>(std::floor(x + 0.5f));
  if (arrondi == "ceil") return static_cast<std::int64_t>(std::ceil(x));
  // Opset 10: down-sampling takes the upper neighbour, up-sampling the lower one.
  if (arrondi == "simple" && echelle < 1.0f) return static_cast<std::int64_t>(std::ceil(x));
  // Reached by "floor" and by "simple" when the axis is not shrunk.
  return static_cast<std::int64_t>(std::floor(x));
}

// The cubic convolution kernel: 1 at distance 0, and 0 at 1 and from 2 on, so whole coordinates
// reproduce their sample. With a = -0.75, a point halfway between samples weighs them -0.09375,
// 0.59375, 0.59375 and -0.09375, which add up to 1.
float poids_cubique(float d, float a) {
  d = std::fabs(d);
  if (d <= 1.0f) return ((a + 2.0f) * d - (a + 3.0f)) * d * d + 1.0f;
  if (d < 2.0f) return ((a * d - 5.0f * a) * d + 8.0f * a) * d - 4.0f * a;
  return 0.0f;
}

Prises prises(const ParametresResize& p, std::size_t a, std::int64_t in, std::int64_t out) {
  Prises r;
  r.n = p.mode == Mode::Plus_proche ? 1 : p.mode == Mode::Lineaire ? 2 : 4;
  r.indices.resize(static_cast<std::size_t>(out * r.n));
  r.poids.resize(r.indices.size());
  r.hors.assign(static_cast<std::size_t>(out), 0);
  // Taps beyond an end repeat the edge sample. The inner max keeps the clamp's bounds in order
  // when the axis is empty.
  auto borne = [&](std::int64_t i) { return std::clamp<std::int64_t>(i, 0, std::max<std::int64_t>(in - 1, 0)); };
  for (std::int64_t j = 0; j < out; ++j) {
    const float x = coordonnee(p, a, j, in, out);
    const auto base = static_cast<std::size_t>(j * r.n);
    // Such outputs keep indices and weights of zero; the flag tells the resampling loops to write
    // the extrapolation value instead.
    if (p.transformation == "tf_crop_and_resize" && (x < 0.0f || x > static_cast<float>(in - 1))) {
      r.hors[static_cast<std::size_t>(j)] = 1;
      continue;
    }
    if (p.mode == Mode::Plus_proche) {
      r.indices[base] = borne(arrondir(p.arrondi, x, p.echelles[a]));
      r.poids[base] = 1.0f;
      continue;
    }
    // The floor matters for negative coordinates: -0.25 gives x0 = -1 and f = 0.75, and both
    // linear taps then clamp to sample 0. Truncation would give 0 and a negative f.
    const float x0 = std::floor(x);
    const float f = x - x0;
    const auto i0 = static_cast<std::int64_t>(x0);
    if (p.mode == Mode::Lineaire) {
      r.indices[base] = borne(i0);
      r.indices[base + 1] = borne(i0 + 1);
      r.poids[base] = 1.0f - f;
      r.poids[base + 1] = f;
      continue;
    }
    float somme = 0.0f;
    for (std::int64_t t = 0; t < 4; ++t) {
      const std::int64_t i = i0 - 1 + t;
      // Taps sit at i0 - 1 to i0 + 2, so for f = 0.25 the distances are 1.25, 0.25, -0.75 and
      // -1.75.
      float w = poids_cubique(f - static_cast<float>(t - 1), p.coefficient_a);
      // Tested on the unclamped index, since borne would hide that the tap is outside.
      if (p.exclure_exterieur && (i < 0 || i >= in)) w = 0.0f;
      r.indices[base + static_cast<std::size_t>(t)] = borne(i);
      r.poids[base + static_cast<std::size_t>(t)] = w;
      somme += w;
    }
    // The remaining weights are scaled back to a sum of 1, or samples near the edges would darken
    // or brighten. A zero sum is left alone to avoid the division.
    if (p.exclure_exterieur && somme != 0.0f)
      for (std::size_t t = 0; t < 4; ++t) r.poids[base + t] /= somme;
  }
  return r;
}

// Equal extents are not enough, as a crop or a scale can still shift the samples. Weights on j are
// added up because clamping can send several taps there, and taps of zero weight are ignored. The
// comparison is exact: a near miss is simply resampled.
bool identite(const Prises& r, std::int64_t in, std::int64_t out) {
  if (in != out) return false;
  for (std::int64_t j = 0; j < out; ++j) {
    if (r.hors[static_cast<std::size_t>(j)]) return false;
    float sur_j = 0.0f;
    for (std::int64_t t = 0; t < r.n; ++t) {
      const auto k = static_cast<std::size_t>(j * r.n + t);
      if (r.poids[k] == 0.0f) continue;
      if (r.indices[k] != j) return false;
      sur_j += r.poids[k];
    }
    if (sur_j != 1.0f) return false;
  }
  return true;
}

// One axis resampled: the data seen as [externe, in, interne] becomes [externe, out, interne].
void passe(const float* source, float* cible, std::int64_t externe, std::int64_t in, std::int64_t out,
           std::int64_t interne, const Prises& r, float extrapolation) {
  for (std::int64_t o = 0; o < externe; ++o) {
    const float* s = source + o * in * interne;
    for (std::int64_t j = 0; j < out; ++j) {
      float* c = cible + (o * out + j) * interne;
      if (r.hors[static_cast<std::size_t>(j)]) {
        std::fill_n(c, interne, extrapolation);
        continue;
      }
      const auto base = static_cast<std::size_t>(j * r.n);
      const float* s0 = s + r.indices[base] * interne;
      // A lone tap has weight 1, so the block is copied as it is.
      if (r.n == 1) {
        std::copy(s0, s0 + interne, c);
        continue;
      }
      const float w0 = r.poids[base];
      // The first tap assigns and the others add, so the target need not be cleared.
      for (std::int64_t k = 0; k < interne; ++k) c[k] = w0 * s0[k];
      for (std::int64_t t = 1; t < r.n; ++t) {
        const float* st = s + r.indices[base + static_cast<std::size_t>(t)] * interne;
        const float wt = r.poids[base + static_cast<std::size_t>(t)];
        for (std::int64_t k = 0; k < interne; ++k) c[k] += wt * st[k];
      }
    }
  }
}

// The last two axes resampled at once from the input: planes of h_in x w_in become h_out x w_out.
void plan_separe(const float* source, float* cible, std::int64_t plans, std::int64_t h_in, std::int64_t w_in,
                 std::int64_t h_out, std::int64_t w_out, const Prises& rh, const Prises& rw, float extrapolation) {
  for (std::int64_t q = 0; q < plans; ++q) {
    const float* px = source + q * h_in * w_in;
    float* py = cible + q * h_out * w_out;
    for (std::int64_t i = 0; i < h_out; ++i) {
      float* ligne = py + i * w_out;
      if (rh.hors[static_cast<std::size_t>(i)]) {
        std::fill_n(ligne, w_out, extrapolation);
        continue;
      }
      const auto bh = static_cast<std::size_t>(i * rh.n);
      if (rh.n == 1 && rw.n == 1) {
        const float* rangee = px + rh.indices[bh] * w_in;
        for (std::int64_t j = 0; j < w_out; ++j)
          ligne[j] =
              rw.hors[static_cast<std::size_t>(j)] ? extrapolation : rangee[rw.indices[static_cast<std::size_t>(j)]];
        continue;
      }
      if (rh.n == 2 && rw.n == 2) {  // bilinear, the common case, written out
        const float* r0 = px + rh.indices[bh] * w_in;
        const float* r1 = px + rh.indices[bh + 1] * w_in;
        const float h0 = rh.poids[bh], h1 = rh.poids[bh + 1];
        for (std::int64_t j = 0; j < w_out; ++j) {
          const auto bw = static_cast<std::size_t>(j * 2);
          const std::int64_t c0 = rw.indices[bw], c1 = rw.indices[bw + 1];
          const float v = h0 * (rw.poids[bw] * r0[c0] + rw.poids[bw + 1] * r0[c1]) +
                          h1 * (rw.poids[bw] * r1[c0] + rw.poids[bw + 1] * r1[c1]);
          // Columns outside the crop hold index 0 and weight 0, so v can be computed first without
          // reading outside the row.
          ligne[j] = rw.hors[static_cast<std::size_t>(j)] ? extrapolation : v;
        }
        continue;
      }
      // Serves cubic and also mixed tap counts, such as the one-tap height of a rank 1 input with
      // a linear width.
      for (std::int64_t j = 0; j < w_out; ++j) {
        if (rw.hors[static_cast<std::size_t>(j)]) {
          ligne[j] = extrapolation;
          continue;
        }
        const auto bw = static_cast<std::size_t>(j * rw.n);
        float v = 0.0f;
        // Each source row is first weighted across its columns, then by its own height weight: 4
        // rows of 4 taps for cubic.
        for (std::int64_t a = 0; a < rh.n; ++a) {
          const float* rangee = px + rh.indices[bh + static_cast<std::size_t>(a)] * w_in;
          float somme = 0.0f;
          for (std::int64_t b = 0; b < rw.n; ++b)
            somme += rw.poids[bw + static_cast<std::size_t>(b)] * rangee[rw.indices[bw + static_cast<std::size_t>(b)]];
          v += rh.poids[bh + static_cast<std::size_t>(a)] * somme;
        }
        ligne[j] = v;
      }
    }
  }
}

}  // namespace

Resultat<Sorties> inferer_resize(const Noeud& noeud, Infos entrees, int opset) {
  auto p = parametres_resize(noeud, entrees, opset);
  VARTEL_PROPAGER(p);
  return Sorties{{TypeElement::F32, p->sortie}};
}

Resultat<void> executer_resize(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties) {
  const InfosConnues infos(entrees);
  // Dereferenced untested: inference must already have accepted this node with the same shapes and
  // constants.
  const auto p = *parametres_resize(noeud, infos.pointeurs, opset);
  const Tenseur& x = *entrees[0];
  Tenseur& y = sorties[0];
  if (y.f.empty()) return {};
  const std::size_t rang = x.forme.size();
  std::vector<Prises> tables;
  std::vector<std::size_t> changes;  // axes whose sampling is not the identity
  for (std::size_t a = 0; a < rang; ++a) {
    // Unchanged axes get a table too, because plan_separe needs both even when only one of the
    // last two axes changes.
    tables.push_back(prises(p, a, x.forme[a], p.sortie[a]));
    if (!identite(tables.back(), x.forme[a], p.sortie[a])) changes.push_back(a);
  }
  if (changes.empty()) {
    std::copy(x.f.begin(), x.f.end(), y.f.begin());
    return {};
  }
  // changes is in ascending order, so its first entry settles the question: in rank 4, 2 or 3
  // qualifies and 1 does not.
  if (changes.front() + 2 >= rang) {
    // Only the last two axes change (the usual image case): read the input directly.
    const std::int64_t h_in = rang >= 2 ? x.forme[rang - 2] : 1, h_out = rang >= 2 ? p.sortie[rang - 2] : 1;
    // A rank 1 input is treated as a single row, read by one tap of weight 1.
    const Prises hauteur = rang >= 2 ? tables[rang - 2] : Prises{1, {0}, {1.0f}, {0}};
    const std::int64_t plans =
        produit(Forme(x.forme.begin(), x.forme.end() - std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(rang))));
    plan_separe(x.f.data(), y.f.data(), plans, h_in, x.forme[rang - 1], h_out, p.sortie[rang - 1], hauteur,
                tables[rang - 1], p.extrapolation);
    return {};
  }
  // Otherwise one axis at a time, the last pass writing the output.
  std::vector<float> courant, suivant;
  const float* source = x.f.data();
  Forme forme = x.forme;
  // forme follows the data from pass to pass, with output extents for axes already done and input
  // extents for the rest. Going from [1, 2, 4, 4] to [1, 4, 8, 8] passes through [1, 4, 4, 4] and
  // [1, 4, 8, 4].
  for (std::size_t a : changes) {
    const std::int64_t in = forme[a], out = p.sortie[a];
    const std::int64_t externe = produit(Forme(forme.begin(), forme.begin() + static_cast<std::ptrdiff_t>(a)));
    const std::int64_t interne = produit(Forme(forme.begin() + static_cast<std::ptrdiff_t>(a) + 1, forme.end()));
    float* cible = y.f.data();
    if (a != changes.back()) {
      // source points into the input or courant, never into suivant, so this resize cannot
      // invalidate the data being read.
      suivant.resize(static_cast<std::size_t>(externe * out * interne));
      cible = suivant.data();
    }
    passe(source, cible, externe, in, out, interne, tables[a], p.extrapolation);
    // The buffer just written becomes the next source and the older one is reused as the next
    // target; source must be set again after the swap.
    courant.swap(suivant);
    source = courant.data();
    forme[a] = out;
  }
  return {};
}

}  // namespace vartel::onnx::ops
