// Per-channel and per-axis operators: GlobalAveragePool, BatchNormalization, Softmax, ReduceMean.
#include <algorithm>
#include <cmath>
#include <limits>

#include "commun.h"

namespace vartel::onnx::ops {

// ---- GlobalAveragePool

Resultat<Sorties> inferer_global_average_pool(const Noeud& noeud, Infos entrees, int) {
  const InfoEntree& x = *entrees[0];
  if (x.type != TypeElement::F32) return erreur(noeud, "the input must be f32");
  if (x.forme.size() < 3) return erreur(noeud, "the input must have rank 3 or more, got shape " + texte_forme(x.forme));
  // Every axis after the first two collapses to 1: [2, 8, 7, 7] becomes [2, 8, 1, 1].
  Forme forme(x.forme.size(), 1);
  forme[0] = x.forme[0];
  forme[1] = x.forme[1];
  return Sorties{{TypeElement::F32, forme}};
}

Resultat<void> executer_global_average_pool(const Noeud&, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  // Batch and channel are flattened together, as each plane is one contiguous block: [2, 8, 7, 7]
  // is 16 planes of 49 values, and plane c fills output value c.
  const std::int64_t plans = x.forme[0] * x.forme[1];
  const std::int64_t plan = produit(Forme(x.forme.begin() + 2, x.forme.end()));
  for (std::int64_t c = 0; c < plans; ++c) {
    const float* p = x.f.data() + c * plan;
    // Summing in double keeps small values from being lost against a large running total.
    double somme = 0.0;
    for (std::int64_t k = 0; k < plan; ++k) somme += p[k];
    // An empty plane gives 0 instead of the NaN of 0 / 0.
    sorties[0].f[static_cast<std::size_t>(c)] = plan > 0 ? static_cast<float>(somme / static_cast<double>(plan)) : 0.0f;
  }
  return {};
}

// ---- BatchNormalization (inference form)

Resultat<Sorties> inferer_batch_normalization(const Noeud& noeud, Infos entrees, int opset) {
  const InfoEntree& x = *entrees[0];
  if (x.forme.size() < 2) return erreur(noeud, "the input must have rank 2 or more, got shape " + texte_forme(x.forme));
  // The attribute is consulted only from opset 14 on; earlier nodes pass whatever they carry.
  if (opset >= 14 && attr_entier(noeud, "training_mode", 0) != 0)
    return erreur(noeud, "training mode is not supported");
  const Forme canaux{x.forme[1]};
  const char* noms[] = {"scale", "bias", "mean", "variance"};
  // Inputs 1 to 4 are the per-channel vectors, hence noms[k - 1]. The type of x is tested in the
  // same loop.
  for (std::size_t k = 1; k < 5; ++k) {
    if (entrees[k]->type != TypeElement::F32 || x.type != TypeElement::F32)
      return erreur(noeud, "the inputs must be f32");
    if (entrees[k]->forme != canaux)
      return erreur(noeud, std::string("the ") + noms[k - 1] + " " + texte_forme(entrees[k]->forme) + " should be " +
                               texte_forme(canaux));
  }
  return Sorties{{TypeElement::F32, x.forme}};
}

Resultat<void> executer_batch_normalization(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  const float epsilon = attr_reel(noeud, "epsilon", 1e-5f);
  const std::int64_t lots = x.forme[0], canaux = x.forme[1];
  // A rank 2 input has no axes left here, so each channel holds one value per batch entry.
  const std::int64_t plan = produit(Forme(x.forme.begin() + 2, x.forme.end()));
  for (std::int64_t c = 0; c < canaux; ++c) {
    const auto k = static_cast<std::size_t>(c);
    // The formula (x - mean) / sqrt(variance + epsilon) * scale + bias is folded into x * facteur
    // + decalage, so the root is taken once per channel. With scale 2, bias 1, mean 3, variance 4
    // and epsilon ignored, facteur is 1 and decalage -2, so x = 5 gives 3. Epsilon keeps a zero
    // variance from dividing by zero.
    const float facteur = entrees[1]->f[k] / std::sqrt(entrees[4]->f[k] + epsilon);
    const float decalage = entrees[2]->f[k] - entrees[3]->f[k] * facteur;
    for (std::int64_t n = 0; n < lots; ++n) {
      const float* px = x.f.data() + (n * canaux + c) * plan;
      float* py = sorties[0].f.data() + (n * canaux + c) * plan;
      for (std::int64_t t = 0; t < plan; ++t) py[t] = px[t] * facteur + decalage;
    }
  }
  return {};
}

// ---- Softmax

namespace {

// The input seen as [externe, longueur, interne], softmax along the middle axis. Before opset 13
// the input is coerced to 2-D at the axis, i.e. the softmax runs over every axis from it on.
struct VueSoftmax {
  // The defaults suit a scalar, which is then a softmax over one element.
  std::int64_t externe = 1, longueur = 1, interne = 1;
};

// For shape [2, 3, 4] and axis 1, opset 13 gives 2, 3, 4, while opset 11 gives 2, 12, 1: there the
// last two axes are normalised together.
Resultat<VueSoftmax> vue_softmax(const Noeud& noeud, const Forme& x, int opset) {
  const auto rang = static_cast<std::int64_t>(x.size());
  // The default axis changes with the opset too: 1 before 13, the last one after. A scalar is
  // treated as having one axis so that the axis has a range to fall in.
  auto axe = normaliser_axe(noeud, attr_entier(noeud, "axis", opset < 13 ? 1 : -1), std::max<std::int64_t>(rang, 1));
  VARTEL_PROPAGER(axe);
  VueSoftmax v;
  if (rang == 0) return v;
  const auto a = static_cast<std::size_t>(*axe);
  v.externe = produit(Forme(x.begin(), x.begin() + *axe));
  if (opset < 13) {
    v.longueur = produit(Forme(x.begin() + *axe, x.end()));
  } else {
    v.longueur = x[a];
    v.interne = produit(Forme(x.begin() + *axe + 1, x.end()));
  }
  return v;
}

}  // namespace

Resultat<Sorties> inferer_softmax(const Noeud& noeud, Infos entrees, int opset) {
  const InfoEntree& x = *entrees[0];
  if (x.type != TypeElement::F32) return erreur(noeud, "the input must be f32");
  // Only the error matters here: a bad axis is reported at inference, and the run can then
  // dereference the view untested.
  auto v = vue_softmax(noeud, x.forme, opset);
  VARTEL_PROPAGER(v);
  return Sorties{{TypeElement::F32, x.forme}};
}

Resultat<void> executer_softmax(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  const auto v = *vue_softmax(noeud, x.forme, opset);
  const auto interne = static_cast<std::size_t>(v.interne);
  // One maximum and one sum per inner position let the loops below walk memory in order instead of
  // striding along the axis for each position.
  std::vector<float> maximum(interne), somme(interne);
  for (std::int64_t o = 0; o < v.externe; ++o) {
    const float* px = x.f.data() + o * v.longueur * v.interne;
    float* py = sorties[0].f.data() + o * v.longueur * v.interne;
    // Both buffers are reused, so they must be reset for each outer block.
    std::fill(maximum.begin(), maximum.end(), -std::numeric_limits<float>::infinity());
    std::fill(somme.begin(), somme.end(), 0.0f);
    for (std::int64_t t = 0; t < v.longueur; ++t)
      for (std::size_t j = 0; j < interne; ++j)
        maximum[j] = std::max(maximum[j], px[t * v.interne + static_cast<std::int64_t>(j)]);
    for (std::int64_t t = 0; t < v.longueur; ++t)
      for (std::size_t j = 0; j < interne; ++j) {
        const std::int64_t k = t * v.interne + static_cast<std::int64_t>(j);
        // Subtracting the maximum makes the largest exponent 0, so large inputs do not overflow:
        // 1000 and 1001 become exp(-1) and exp(0), about 0.27 and 0.73 once divided by their sum.
        // The result is unchanged, as the common factor cancels.
        py[k] = std::exp(px[k] - maximum[j]);
        somme[j] += py[k];
      }
    for (std::int64_t t = 0; t < v.longueur; ++t)
      for (std::size_t j = 0; j < interne; ++j) py[t * v.interne + static_cast<std::int64_t>(j)] /= somme[j];
  }
  return {};
}

// ---- ReduceMean

namespace {

struct Reduction {
  std::vector<bool> reduit;  // per input axis
  Forme sortie;
  Forme gardee;  // output shape with reduced axes kept as 1
};

// Without an axes attribute every axis is reduced. For [2, 3, 4] with axes [1], gardee is [2, 1,
// 4]; sortie is the same with keepdims and [2, 4] without.
Resultat<Reduction> reduction(const Noeud& noeud, const Forme& x) {
  const auto rang = static_cast<std::int64_t>(x.size());
  Reduction r;
  r.reduit.assign(x.size(), true);
  if (auto axes = attr_entiers(noeud, "axes")) {
    auto n = normaliser_axes(noeud, *axes, rang);
    VARTEL_PROPAGER(n);
    // The all-axes default is cleared once a list is given, so only the axes it names are reduced.
    std::fill(r.reduit.begin(), r.reduit.end(), false);
    for (auto a : *n) r.reduit[static_cast<std::size_t>(a)] = true;
  }
  const bool garder = attr_entier(noeud, "keepdims", 1) != 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    r.gardee.push_back(r.reduit[k] ? 1 : x[k]);
    if (!r.reduit[k] || garder) r.sortie.push_back(r.gardee.back());
  }
  return r;
}

}  // namespace

Resultat<Sorties> inferer_reduce_mean(const Noeud& noeud, Infos entrees, int) {
  const InfoEntree& x = *entrees[0];
  if (x.type != TypeElement::F32) return erreur(noeud, "the input must be f32");
  auto r = reduction(noeud, x.forme);
  VARTEL_PROPAGER(r);
  return Sorties{{TypeElement::F32, r->sortie}};
}

Resultat<void> executer_reduce_mean(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  const auto r = *reduction(noeud, x.forme);
  // Totals are kept in double and narrowed once at the end. Dropping axes of extent 1 does not
  // change the number of values, so the output size fits both gardee and sortie.
  std::vector<double> sommes(sorties[0].f.size(), 0.0);
  // The second steps come from gardee, not sortie, because its axes still line up one to one with
  // those of the input.
  const std::array<std::vector<std::int64_t>, 2> pas{pas_contigus(x.forme), pas_diffuses(r.gardee, x.forme)};
  parcourir<2>(x.forme, pas, {0, 0},
               [&](const std::array<std::int64_t, 2>& d, std::int64_t l, const std::array<std::int64_t, 2>& i) {
                 const float* px = x.f.data() + d[0];
                 double* ps = sommes.data() + d[1];
                 // A step of 0 means the whole run falls into one total, which a local variable
                 // can gather; otherwise successive values go to different totals. Both add to
                 // what is there, since several runs may reach the same total.
                 if (i[1] == 0) {
                   double s = 0.0;
                   for (std::int64_t k = 0; k < l; ++k) s += px[k * i[0]];
                   *ps += s;
                 } else {
                   for (std::int64_t k = 0; k < l; ++k) ps[k * i[1]] += px[k * i[0]];
                 }
               });
  // The divisor is the product of the reduced extents: [2, 3, 4] reduced over axes 0 and 2
  // averages 8 values per output.
  std::int64_t compte = 1;
  for (std::size_t a = 0; a < x.forme.size(); ++a)
    if (r.reduit[a]) compte *= x.forme[a];
  // A mean over nothing is 0, as for GlobalAveragePool, so an empty axis never spreads NaN.
  const auto n = static_cast<double>(std::max<std::int64_t>(compte, 1));
  for (std::size_t k = 0; k < sommes.size(); ++k) sorties[0].f[k] = static_cast<float>(sommes[k] / n);
  return {};
}

}  // namespace vartel::onnx::ops
