// Convolutions without code generated for their shape: channels-last gathering and a matrix
// product of our own, and depthwise convolutions in our own loops; matrix products go to that
// product too. Generating a primitive's code costs about half a millisecond whatever its size,
// more than running it on a text line: a plan prepared for one line and run once spends most
// of its preparation there otherwise.
// Sections: post-ops; product convolution; transposed convolution; matrix product; depthwise
// convolution; global mean; softmax; mean pool; choice.
#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "commun.h"
#include "noyaux.h"
#include "preparation.h"
#include "produit_matrices.h"

namespace vartel::onnx {

namespace {

// ---- post-ops

// x * min(max(x + 3, 0), 6) / 6 over n values in place. The division by 6 is the costliest
// step of the post-ops of a depthwise layer; with fused multiply-adds it becomes a product by
// the rounded 1/6 and one correction, t/6 correctly rounded as the division gives it for every
// t but zeros, the tiniest (|t| < 2^-100), infinities and NaNs, which are taken apart. Checked
// against the division over every float.
void hardswish_simple(float* __restrict x, std::int64_t n) {
#pragma omp simd
  for (std::int64_t c = 0; c < n; ++c) x[c] = x[c] * std::min(std::max(x[c] + 3.0f, 0.0f), 6.0f) / 6.0f;
}
__attribute__((target("avx512f"))) void hardswish_avx512(float* __restrict x, std::int64_t n) {
  using V = float __attribute__((vector_size(64)));
  const V zero = {}, trois = zero + 3.0f, six = zero + 6.0f;
  const __m512 sixieme = _mm512_set1_ps(1.0f / 6.0f), petit = _mm512_set1_ps(0x1p-100f);
  const __m512 grand = _mm512_set1_ps(std::numeric_limits<float>::max());
  std::int64_t c = 0;
  for (; c + 16 <= n; c += 16) {
    V v;
    std::memcpy(&v, x + c, sizeof v);
    // std::max(v + 3, 0) then std::min(., 6), spelt as std::max and std::min are.
    V borne = v + trois;
    borne = borne < zero ? zero : borne;
    borne = six < borne ? six : borne;
    const __m512 t = _mm512_mul_ps(v, borne);
    const __m512 q = _mm512_mul_ps(t, sixieme);
    __m512 r = _mm512_fmadd_ps(_mm512_fnmadd_ps(q, six, t), sixieme, q);
    // Zeros, the clipped values of most layers, are their own sixth, sign included.
    const __m512 a = _mm512_abs_ps(t);
    const __mmask16 nuls = _mm512_cmp_ps_mask(a, zero, _CMP_EQ_OQ);
    const __mmask16 a_diviser =
        (_mm512_cmp_ps_mask(a, petit, _CMP_LT_OQ) & ~nuls) | _mm512_cmp_ps_mask(a, grand, _CMP_NLE_UQ);
    r = _mm512_mask_mov_ps(r, nuls, t);
    if (a_diviser) r = _mm512_mask_div_ps(r, a_diviser, t, six);
    _mm512_storeu_ps(x + c, r);
  }
  hardswish_simple(x + c, n - c);
}

// The AVX-512 form of a loop where the machine has it, else the plain one.
template <class F>
F selon_la_machine(F avx512, F simple) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") ? avx512 : simple;
}

using Hardswish = void (*)(float*, std::int64_t);
Hardswish hardswish_de_la_machine() {
  static const Hardswish choisi = selon_la_machine(&hardswish_avx512, &hardswish_simple);
  return choisi;
}

// e^x over 16 floats, within one unit in the last place: x = k ln 2 + r with |r| <= ln 2 / 2,
// e^r by its Taylor polynomial to degree 7, then scaled by 2^k. Below -87.33 it gives about
// the smallest normal float, where e^x is below it too; above 88.37, about e^88.37. Written
// with vector operators: GCC's intrinsics for min, max and rounding warn of lanes they leave
// undefined.
__attribute__((target("avx512f"))) inline __m512 exp_avx512(__m512 x) {
  using Entiers = std::int32_t __attribute__((vector_size(64)));
  const __m512 zero = {}, bas = zero - 87.33f, haut = zero + 88.37f, magique = zero + 12582912.0f;  // 1.5 x 2^23
  x = x < bas ? bas : x;
  x = x > haut ? haut : x;
  const __m512 k = (x * 1.44269504f + magique) - magique;  // the nearest integer
  const __m512 r = (x - k * 0.693145752f) - k * 1.42860677e-6f;  // ln 2 in two parts: k x the first is exact
  __m512 p = zero + 1.0f / 5040;
  for (float c : {1.0f / 720, 1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f}) p = p * r + c;
  const Entiers exposant = (__builtin_convertvector(k, Entiers) + 127) << 23;
  __m512 deux_k;
  std::memcpy(&deux_k, &exposant, sizeof deux_k);
  return p * deux_k;
}

// The lanes of a 16-float step that hold values when `reste` values are left.
inline __mmask16 masque_reste(std::int64_t reste) {
  return reste >= 16 ? 0xffff : static_cast<__mmask16>((1u << reste) - 1);
}

// x <- 1 / (1 + e^-x) over n values in place, or with `fois_x`, x <- x / (1 + e^(-a x)).
void sigmoide_simple(float* __restrict x, std::int64_t n, float a, bool fois_x) {
  if (fois_x) {
#pragma omp simd
    for (std::int64_t c = 0; c < n; ++c) x[c] = x[c] / (1.0f + std::exp(-a * x[c]));
  } else {
#pragma omp simd
    for (std::int64_t c = 0; c < n; ++c) x[c] = 1.0f / (1.0f + std::exp(-x[c]));
  }
}
__attribute__((target("avx512f"))) void sigmoide_avx512(float* __restrict x, std::int64_t n, float a, bool fois_x) {
  const __m512 un = _mm512_set1_ps(1.0f), moins_a = _mm512_set1_ps(fois_x ? -a : -1.0f);
  for (std::int64_t c = 0; c < n; c += 16) {
    const __mmask16 k = masque_reste(n - c);
    const __m512 v = _mm512_maskz_loadu_ps(k, x + c);
    const __m512 d = _mm512_add_ps(un, exp_avx512(_mm512_mul_ps(moins_a, v)));
    _mm512_mask_storeu_ps(x + c, k, _mm512_div_ps(fois_x ? v : un, d));
  }
}
using Sigmoide = void (*)(float*, std::int64_t, float, bool);
Sigmoide sigmoide_de_la_machine() {
  static const Sigmoide choisi = selon_la_machine(&sigmoide_avx512, &sigmoide_simple);
  return choisi;
}

// `lignes` consecutive output rows of `n` channels: bias, then the post-ops in order; `avant`
// holds what the output held before (the addend of a Somme), `row` may be the output itself
// otherwise. The rows finished go to `sortie`, or stay where they are when it is null or
// `row`. Several rows at once: a row of a text line's layer has a few dozen channels, and
// the passes over one row alone cost more to start than to run.
__attribute__((target_clones("avx512f", "avx2", "default"))) void finir_lignes(
    float* __restrict row, const float* avant, const float* __restrict biais, std::int64_t n, std::int64_t lignes,
    const std::vector<PostOp>& post, float* sortie) {
  if (biais)
    for (std::int64_t l = 0; l < lignes; ++l) {
      float* r = row + l * n;
#pragma omp simd
      for (std::int64_t c = 0; c < n; ++c) r[c] += biais[c];
    }
  n *= lignes;
  for (const auto& p : post) {
    using G = PostOp::Genre;
    const float a = p.alpha, b = p.beta;
    switch (p.genre) {
      case G::Relu:
#pragma omp simd
        for (std::int64_t c = 0; c < n; ++c) row[c] = std::max(row[c], 0.0f);
        break;
      case G::Clip:
#pragma omp simd
        for (std::int64_t c = 0; c < n; ++c) row[c] = std::min(std::max(row[c], a), b);
        break;
      case G::Lineaire:
#pragma omp simd
        for (std::int64_t c = 0; c < n; ++c) row[c] = a * row[c] + b;
        break;
      case G::Hardswish:
        hardswish_de_la_machine()(row, n);
        break;
      case G::Logistique:
        sigmoide_de_la_machine()(row, n, 1.0f, false);
        break;
      case G::Swish:
        sigmoide_de_la_machine()(row, n, a, true);
        break;
      case G::Somme:
#pragma omp simd
        for (std::int64_t c = 0; c < n; ++c) row[c] += avant[c];
        break;
    }
  }
  if (sortie && sortie != row) std::copy(row, row + n, sortie);
}

// Pixels finished together by the kernels below.
constexpr std::int64_t kPixelsParBloc = 16;

// Sizes of a 2-D convolution on channels-last data, batch by batch.
struct Dimensions {
  std::int64_t n = 0, c = 0, h = 0, w = 0;     // input
  std::int64_t m = 0, oh = 0, ow = 0;          // output
  std::int64_t kh = 0, kw = 0;                 // kernel
  std::int64_t sh = 1, sw = 1, dh = 1, dw = 1;  // strides, dilations
  std::int64_t ph = 0, pw = 0;                 // top and left pads
};

std::optional<Dimensions> dimensions(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                     const Tenseur& poids) {
  const Forme& in = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))].forme;
  const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
  if (in.size() != 4 || out.size() != 4 || poids.forme.size() != 4 || produit(in) == 0 || produit(out) == 0)
    return std::nullopt;
  auto g = geometrie(noeud, in, out, {poids.forme[2], poids.forme[3]}, false);
  if (!g || g->strides.size() != 2) return std::nullopt;
  Dimensions d;
  d.n = in[0], d.c = in[1], d.h = in[2], d.w = in[3];
  d.m = out[1], d.oh = out[2], d.ow = out[3];
  d.kh = poids.forme[2], d.kw = poids.forme[3];
  d.sh = g->strides[0], d.sw = g->strides[1];
  d.dh = g->dilations[0] + 1, d.dw = g->dilations[1] + 1;
  d.ph = g->pad_l[0], d.pw = g->pad_l[1];
  if (out[0] != in[0] || d.sh < 1 || d.sw < 1) return std::nullopt;
  return d;
}

// A convolution both kernels can take: constant f32 weights, a constant bias or none, and
// sizes they know.
struct ConvLue {
  const Tenseur* poids = nullptr;
  const Tenseur* biais = nullptr;
  Dimensions d;
};

std::optional<ConvLue> lire_conv(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie) {
  const Tenseur* wt = graphe.constante(noeud.entrees[1]);
  const Tenseur* bt = noeud.entrees.size() > 2 ? graphe.constante(noeud.entrees[2]) : nullptr;
  if (!wt || wt->type != TypeElement::F32 || (noeud.entrees.size() > 2 && !noeud.entrees[2].empty() && !bt))
    return std::nullopt;
  auto d = dimensions(graphe, noeud, sortie, *wt);
  if (!d) return std::nullopt;
  return ConvLue{wt, bt, *d};
}

// Weights in the order a kernel reads them, once per model.
template <class F>
std::shared_ptr<const std::vector<float>> poids_ranges(const GrapheEnPreparation& graphe, const std::string& cle,
                                                       F&& ranger) {
  if (auto v = graphe.modele->cache.trouver(cle)) return std::static_pointer_cast<const std::vector<float>>(v);
  auto v = std::make_shared<const std::vector<float>>(ranger());
  return std::static_pointer_cast<const std::vector<float>>(graphe.modele->cache.ranger(cle, v));
}

// Weights `poids` as the model holds them already laid out, under `nom`, with `valeurs`
// values; none when it does not, or when the plan computes with other weights than the
// model's (folded as it was prepared).
std::shared_ptr<const float> poids_du_modele(const GrapheEnPreparation& graphe, const std::string& poids,
                                             const std::string& nom, std::int64_t valeurs) {
  const auto source = graphe.modele->poids.find(poids);
  if (source == graphe.modele->poids.end() || source->second.get() != graphe.constante(poids)) return nullptr;
  const auto it = graphe.modele->poids.find(nom);
  if (it == graphe.modele->poids.end()) return nullptr;
  const Tenseur& t = *it->second;
  if (t.type != TypeElement::F32 || static_cast<std::int64_t>(t.f.size()) != valeurs || valeurs == 0) return nullptr;
  return std::shared_ptr<const float>(it->second, t.f.data());
}

std::vector<float> biais_de(const Tenseur* bt) { return bt ? std::vector<float>(bt->f.begin(), bt->f.end()) : std::vector<float>{}; }

// ---- product convolution

// Group 1: each output pixel's receptive field, gathered channels-last, times the weights
// laid out [kh][kw][C][M], in the product's blocks: out[pixels, M] = champs[pixels, kh*kw*C] x
// poids. A 1x1 convolution with no stride or pad reads its input as it is.
class NoyauConvProduit : public Noyau {
 public:
  static std::unique_ptr<const Noyau> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                            const std::vector<PostOp>& post) {
    if (ops::attr_entier(noeud, "group", 1) != 1) return nullptr;
    const auto conv = lire_conv(graphe, noeud, sortie);
    if (!conv || conv->poids->forme[0] != conv->d.m || conv->poids->forme[1] != conv->d.c) return nullptr;
    const Tenseur* wt = conv->poids;
    const Dimensions dd = conv->d;
    auto k = std::make_unique<NoyauConvProduit>();
    k->d_ = dd;
    k->fils_ = omp_get_max_threads();
    k->direct_ = dd.kh == 1 && dd.kw == 1 && dd.sh == 1 && dd.sw == 1 && dd.ph == 0 && dd.pw == 0 && dd.oh == dd.h &&
                 dd.ow == dd.w;
    k->poids_ = poids_du_modele(graphe, noeud.entrees[1], nom_poids_ranges(noeud.entrees[1]),
                                valeurs_rangees(dd.c * dd.kh * dd.kw, dd.m));
    if (!k->poids_) {
      const auto v = poids_ranges(graphe, "produit-blocs|" + noeud.entrees[1], [&] {
        return ranger_poids_convolution(wt->f.data(), dd.m, dd.c, dd.kh, dd.kw);
      });
      k->poids_ = std::shared_ptr<const float>(v, v->data());
    }
    k->biais_ = biais_de(conv->biais);
    k->post_ = post_ops_reunies(post);
    k->somme_ = ajoute_une_somme(post);
    return k;
  }

  bool lit_nhwc() const override { return true; }
  bool ecrit_nhwc() const override { return true; }
  bool lit_entree(std::size_t k) const override { return k == 0; }
  BesoinsBrouillon brouillons() const override {
    const std::int64_t pixels = d_.oh * d_.ow, profondeur = d_.kh * d_.kw * d_.c;
    return {0, direct_ ? 0 : static_cast<std::size_t>(equipe() * par_groupe() * profondeur) * sizeof(float),
            somme_ ? static_cast<std::size_t>(pixels * d_.m) * sizeof(float) : 0};
  }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution& contexte) const override {
    const Dimensions& d = d_;
    const std::int64_t pixels = d.oh * d.ow, profondeur = d.kh * d.kw * d.c;
    const std::int64_t par_groupe = this->par_groupe(), groupes = (pixels + par_groupe - 1) / par_groupe;
    const int equipe = this->equipe();
    float* champs = direct_ ? nullptr
                            : reinterpret_cast<float*>(contexte.entree_de(
                                  static_cast<std::size_t>(equipe * par_groupe * profondeur) * sizeof(float)));
    float* tampon = somme_ ? reinterpret_cast<float*>(contexte.sortie_de(
                                 static_cast<std::size_t>(pixels * d.m) * sizeof(float)))
                           : nullptr;
    const float* biais = biais_.empty() ? nullptr : biais_.data();
    for (std::int64_t n = 0; n < d.n; ++n) {
      const float* x = entrees[0]->f.data() + n * d.h * d.w * d.c;
      float* y = sortie.f.data() + n * pixels * d.m;
      float* dst = somme_ ? tampon : y;
      if (direct_) {
        produit_matrices_range(pixels, d.m, profondeur, x, profondeur, poids_.get(), dst, d.m, false);
#pragma omp parallel for schedule(static)
        for (std::int64_t p = 0; p < pixels; p += kPixelsParBloc)
          finir_lignes(dst + p * d.m, y + p * d.m, biais, d.m, std::min(kPixelsParBloc, pixels - p), post_,
                       y + p * d.m);
        continue;
      }
      // Each group's fields gathered, multiplied and finished while they are in the cache; a
      // group's products on its thread alone (a team within a team runs on one thread).
#pragma omp parallel for schedule(dynamic, 1) num_threads(equipe) if (equipe > 1)
      for (std::int64_t g = 0; g < groupes; ++g) {
        const std::int64_t p0 = g * par_groupe, lignes = std::min(par_groupe, pixels - p0);
        float* ici = champs + omp_get_thread_num() * par_groupe * profondeur;
        rassembler(x, p0, lignes, ici);
        produit_matrices_range(lignes, d.m, profondeur, ici, profondeur, poids_.get(), dst + p0 * d.m, d.m, false);
        finir_lignes(dst + p0 * d.m, y + p0 * d.m, biais, d.m, lignes, post_, y + p0 * d.m);
      }
    }
  }

 private:
  // The product's rows gathered a group at a time, some hundreds of kilobytes: the receptive
  // fields of a 3x3 layer are nine times its input, megabytes of fresh memory that the
  // product would read back from memory otherwise. Groups are whole blocks of the product's
  // rows; each row's sums are the same whatever its group.
  static constexpr std::int64_t kValeursGroupe = 128 * 1024, kLignesBloc = 48;
  std::int64_t par_groupe() const {
    const std::int64_t profondeur = d_.kh * d_.kw * d_.c;
    return std::max(kLignesBloc, kValeursGroupe / profondeur / kLignesBloc * kLignesBloc);
  }
  // Threads gathering groups at once: the plan's, as many as there are groups.
  int equipe() const {
    const std::int64_t groupes = (d_.oh * d_.ow + par_groupe() - 1) / par_groupe();
    return static_cast<int>(std::clamp<std::int64_t>(groupes, 1, fils_));
  }

  // Receptive fields of `lignes` output pixels from pixel p0 on, one row of the product each,
  // zeros outside the input.
  void rassembler(const float* x, std::int64_t p0, std::int64_t lignes, float* champ) const {
    const Dimensions& d = d_;
    for (std::int64_t p = p0; p < p0 + lignes; ++p) {
      const std::int64_t oy = p / d.ow, ox = p % d.ow;
      const std::int64_t ix0 = ox * d.sw - d.pw;
      for (std::int64_t i = 0; i < d.kh; ++i) {
        const std::int64_t iy = oy * d.sh - d.ph + i * d.dh;
        // A window row inside the input lies in one run of it: one copy, not one per
        // pixel (three floats each in a first layer).
        if (d.dw == 1 && iy >= 0 && iy < d.h && ix0 >= 0 && ix0 + d.kw <= d.w) {
          const float* src = x + (iy * d.w + ix0) * d.c;
          champ = std::copy(src, src + d.kw * d.c, champ);
          continue;
        }
        for (std::int64_t j = 0; j < d.kw; ++j, champ += d.c) {
          const std::int64_t ix = ix0 + j * d.dw;
          if (iy < 0 || iy >= d.h || ix < 0 || ix >= d.w) {
            std::fill(champ, champ + d.c, 0.0f);
          } else {
            const float* src = x + (iy * d.w + ix) * d.c;
            std::copy(src, src + d.c, champ);
          }
        }
      }
    }
  }

  Dimensions d_;
  bool direct_ = false, somme_ = false;
  std::int64_t fils_ = 1;  // the plan's threads
  std::shared_ptr<const float> poids_;  // as ranger_b lays them out
  std::vector<float> biais_;
  std::vector<PostOp> post_;
};

// ---- transposed convolution

// Each input pixel's channels times the weights [C][kh][kw][M], in the product's blocks, give
// its kh x kw output pixels; each output row then takes its pixels in order, and its bias
// and activations. The models' heads end on two of these: oneDNN otherwise opens, and makes
// code, for them alone in a cold reading of a few lines.
class NoyauDeconvProduit : public Noyau {
 public:
  static std::unique_ptr<const Noyau> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                            const std::vector<PostOp>& post) {
    if (ajoute_une_somme(post)) return nullptr;
    const auto dc = deconv_sans_recouvrement(graphe, noeud, sortie);
    if (!dc) return nullptr;
    auto k = std::make_unique<NoyauDeconvProduit>();
    k->d_ = *dc;
    const std::int64_t colonnes = dc->kh * dc->kw * dc->m;
    const float* w = dc->poids->f.data();
    k->poids_ = poids_ranges(graphe, "deconv-blocs|" + noeud.entrees[1], [&] {
      // Column (a * kw + b) * M + m of row c is weight [c][m][a][b].
      return ranger_b(dc->c, colonnes, [&](std::int64_t c, std::int64_t j) {
        const std::int64_t m = j % dc->m, ab = j / dc->m;
        return w[((c * dc->m + m) * dc->kh + ab / dc->kw) * dc->kw + ab % dc->kw];
      });
    });
    k->biais_ = biais_de(dc->biais);
    k->post_ = post_ops_reunies(post);
    return k;
  }

  bool lit_nhwc() const override { return true; }
  bool ecrit_nhwc() const override { return true; }
  bool lit_entree(std::size_t k) const override { return k == 0; }
  BesoinsBrouillon brouillons() const override {
    return {0, 0, static_cast<std::size_t>(d_.h * d_.w * d_.kh * d_.kw * d_.m) * sizeof(float)};
  }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution& contexte) const override {
    const DeconvSansRecouvrement& d = d_;
    const std::int64_t colonnes = d.kh * d.kw * d.m, ow = d.w * d.kw;
    auto* r = reinterpret_cast<float*>(contexte.sortie_de(static_cast<std::size_t>(d.h * d.w * colonnes) * sizeof(float)));
    produit_matrices_range(d.h * d.w, colonnes, d.c, entrees[0]->f.data(), d.c, poids_->data(), r, colonnes, false);
    float* y = sortie.f.data();
    const float* biais = biais_.empty() ? nullptr : biais_.data();
    // Output row i * kh + a: pixel j * kw + b is r[i * w + j][(a * kw + b) * M, + M).
#pragma omp parallel for collapse(2) schedule(static)
    for (std::int64_t i = 0; i < d.h; ++i)
      for (std::int64_t a = 0; a < d.kh; ++a) {
        float* ligne = y + (i * d.kh + a) * ow * d.m;
        for (std::int64_t j = 0; j < d.w; ++j)
          std::memcpy(ligne + j * d.kw * d.m, r + (i * d.w + j) * colonnes + a * d.kw * d.m,
                      static_cast<std::size_t>(d.kw * d.m) * sizeof(float));
        finir_lignes(ligne, nullptr, biais, d.m, ow, post_, nullptr);
      }
  }

 private:
  DeconvSansRecouvrement d_;
  std::shared_ptr<const std::vector<float>> poids_;
  std::vector<float> biais_;
  std::vector<PostOp> post_;
};

// ---- matrix product

// out[..., M, N] = a[..., M, K] x b[..., K, N], one product per batch; b may repeat along the
// batch dimensions where it has size 1.
class NoyauProduitMatriciel : public Noyau {
 public:
  static std::unique_ptr<const Noyau> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                            const std::vector<PostOp>& post) {
    // A third input is the bias a fusion folded in, one value per output column; a residual
    // Add after it, the output's addend; activations, applied after the bias.
    const bool somme = post.size() == 1 && post[0].genre == PostOp::Genre::Somme;
    if ((!somme && ajoute_une_somme(post)) || (noeud.entrees.size() != 2 && noeud.entrees.size() != 3)) return nullptr;
    const Tenseur* biais = noeud.entrees.size() == 3 ? graphe.constante(noeud.entrees[2]) : nullptr;
    if (noeud.entrees.size() == 3 && (!biais || biais->type != TypeElement::F32)) return nullptr;
    const auto& ia = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))];
    const auto& ib = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[1]))];
    const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
    if (ia.type != TypeElement::F32 || ib.type != TypeElement::F32) return nullptr;
    if (ia.forme.size() < 2 || ib.forme.size() < 2 || out.size() < 2 || produit(out) == 0 || produit(ia.forme) == 0)
      return nullptr;
    Forme a = ia.forme, b = ib.forme;
    while (a.size() < out.size()) a.insert(a.begin(), 1);
    while (b.size() < out.size()) b.insert(b.begin(), 1);
    const std::size_t r = out.size();
    if (a.size() != r || b.size() != r) return nullptr;
    if (a[r - 1] != b[r - 2] || a[r - 2] != out[r - 2] || b[r - 1] != out[r - 1]) return nullptr;
    if (biais && static_cast<std::int64_t>(biais->f.size()) != out[r - 1]) return nullptr;
    auto k = std::make_unique<NoyauProduitMatriciel>();
    k->m_ = out[r - 2], k->k_ = a[r - 1], k->n_ = out[r - 1];
    k->somme_ = somme;
    if (!somme) k->post_ = post_ops_reunies(post);
    // Batch by batch, the batch of b it reads (row-major over the batch dimensions).
    const std::int64_t lots = produit(Forme(out.begin(), out.end() - 2));
    for (std::int64_t l = 0; l < lots; ++l) {
      std::int64_t reste = l, lot_b = 0, pas_b = 1;
      for (std::size_t d = r - 2; d-- > 0;) {
        const std::int64_t i = reste % out[d];
        reste /= out[d];
        if (a[d] != out[d] || (b[d] != out[d] && b[d] != 1)) return nullptr;
        lot_b += (b[d] == 1 ? 0 : i) * pas_b;
        pas_b *= b[d];
      }
      k->lots_b_.push_back(lot_b);
    }
    return k;
  }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution&) const override {
    const float* a = entrees[0]->f.data();
    const float* b = entrees[1]->f.data();
    float* c = sortie.f.data();
    for (std::size_t l = 0; l < lots_b_.size(); ++l) {
      const auto lot = static_cast<std::int64_t>(l);
      produit_matrices(m_, n_, k_, a + lot * m_ * k_, k_, b + lots_b_[l] * k_ * n_, n_, c + lot * m_ * n_, n_,
                       somme_);
    }
    // Added to the finished products, as the Add it stands for did; with an addend already in
    // the output, the two sums come in the other order, which may change the last bit.
    const float* biais = entrees.size() > 2 && entrees[2] ? entrees[2]->f.data() : nullptr;
    if (biais || !post_.empty())
      finir_lignes(c, nullptr, biais, n_, static_cast<std::int64_t>(lots_b_.size()) * m_, post_, nullptr);
  }

 private:
  std::int64_t m_ = 0, k_ = 0, n_ = 0;
  bool somme_ = false;  // the output holds the addend
  std::vector<PostOp> post_;
  std::vector<std::int64_t> lots_b_;
};

// ---- depthwise convolution

// A vector of channels as wide as the machine's registers: sixteen with AVX-512, eight with
// AVX2, four otherwise. A vector wider than the registers would be split by the compiler,
// which then keeps the sums on the stack and not in registers.
using Seize = float __attribute__((vector_size(64)));
using Huit = float __attribute__((vector_size(32)));
using Quatre = float __attribute__((vector_size(16)));

// A product and a sum, rounded apart as in the plain loops (no fused multiply-add), so
// that every vector width gives the same results.
template <class V>
[[gnu::always_inline]] inline void multiplier_ajouter(V& a, const float* s, const float* k) {
  V x, y;
  std::memcpy(&x, s, sizeof x);
  std::memcpy(&y, k, sizeof y);
  a += x * y;
}
template <class V>
[[gnu::always_inline]] inline void ranger(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Along one axis, the taps [first, end) of a kernel of `noyau` taps that fall inside an input
// of extent `taille` for output position `o`: the others read the zero padding.
[[gnu::always_inline]] inline std::pair<std::int64_t, std::int64_t> prises_dans_l_entree(
    std::int64_t o, std::int64_t pas, std::int64_t marge, std::int64_t dilatation, std::int64_t noyau,
    std::int64_t taille) {
  const std::int64_t debut = std::max<std::int64_t>(0, (marge - o * pas + dilatation - 1) / dilatation);
  std::int64_t fin = noyau;
  while (fin > debut && o * pas - marge + (fin - 1) * dilatation >= taille) --fin;
  return {debut, fin};
}

// One output pixel of a depthwise convolution: taps in [kh][kw][C] order over channels-last
// input. Channels go by blocks held in registers across the taps, so that each tap's sums do
// not wait on the previous tap's store.
template <class V>
[[gnu::always_inline]] inline void pixel_en_profondeur(const float* __restrict x, const float* __restrict w,
                                                       const Dimensions& d, std::int64_t oy, std::int64_t ox,
                                                       float* __restrict acc) {
  constexpr std::int64_t L = sizeof(V) / sizeof(float);
  const auto [i0, i1] = prises_dans_l_entree(oy, d.sh, d.ph, d.dh, d.kh, d.h);
  const auto [j0, j1] = prises_dans_l_entree(ox, d.sw, d.pw, d.dw, d.kw, d.w);
  auto ligne = [&](std::int64_t i) { return oy * d.sh - d.ph + i * d.dh; };
  auto colonne = [&](std::int64_t j) { return ox * d.sw - d.pw + j * d.dw; };
  std::int64_t c0 = 0;
  for (; c0 + 4 * L <= d.c; c0 += 4 * L) {
    V a0{}, a1{}, a2{}, a3{};
    for (std::int64_t i = i0; i < i1; ++i)
      for (std::int64_t j = j0; j < j1; ++j) {
        const float* s = x + (ligne(i) * d.w + colonne(j)) * d.c + c0;
        const float* k = w + (i * d.kw + j) * d.c + c0;
        multiplier_ajouter(a0, s, k);
        multiplier_ajouter(a1, s + L, k + L);
        multiplier_ajouter(a2, s + 2 * L, k + 2 * L);
        multiplier_ajouter(a3, s + 3 * L, k + 3 * L);
      }
    ranger(acc + c0, a0), ranger(acc + c0 + L, a1), ranger(acc + c0 + 2 * L, a2), ranger(acc + c0 + 3 * L, a3);
  }
  for (; c0 + L <= d.c; c0 += L) {
    V a{};
    for (std::int64_t i = i0; i < i1; ++i)
      for (std::int64_t j = j0; j < j1; ++j)
        multiplier_ajouter(a, x + (ligne(i) * d.w + colonne(j)) * d.c + c0, w + (i * d.kw + j) * d.c + c0);
    ranger(acc + c0, a);
  }
  for (; c0 < d.c; ++c0) {
    float a = 0.0f;
    for (std::int64_t i = i0; i < i1; ++i)
      for (std::int64_t j = j0; j < j1; ++j)
        a += x[(ligne(i) * d.w + colonne(j)) * d.c + c0] * w[(i * d.kw + j) * d.c + c0];
    acc[c0] = a;
  }
}

// Four neighbouring output pixels of one row, all four clear of the left and right edges:
// each tap's weights are loaded once for the four, and the eight sums of two vectors of
// channels run side by side instead of each waiting on its previous tap. The taps are summed
// in the same order as pixel_en_profondeur's, so the results are the same.
template <class V>
[[gnu::always_inline]] inline void quatre_pixels_en_profondeur(const float* __restrict x, const float* __restrict w,
                                                               const Dimensions& d, std::int64_t oy, std::int64_t ox,
                                                               float* __restrict acc) {
  constexpr std::int64_t L = sizeof(V) / sizeof(float);
  const auto [i0, i1] = prises_dans_l_entree(oy, d.sh, d.ph, d.dh, d.kh, d.h);
  auto ligne = [&](std::int64_t i) { return oy * d.sh - d.ph + i * d.dh; };
  const std::int64_t pas = d.sw * d.c;  // from one pixel's input to the next one's
  auto source = [&](std::int64_t i, std::int64_t j) {
    return x + (ligne(i) * d.w + ox * d.sw - d.pw + j * d.dw) * d.c;
  };
  std::int64_t c0 = 0;
  for (; c0 + 2 * L <= d.c; c0 += 2 * L) {
    V a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
    for (std::int64_t i = i0; i < i1; ++i)
      for (std::int64_t j = 0; j < d.kw; ++j) {
        const float* s = source(i, j) + c0;
        const float* k = w + (i * d.kw + j) * d.c + c0;
        multiplier_ajouter(a0, s, k), multiplier_ajouter(a1, s + pas, k), multiplier_ajouter(a2, s + 2 * pas, k),
            multiplier_ajouter(a3, s + 3 * pas, k);
        multiplier_ajouter(b0, s + L, k + L), multiplier_ajouter(b1, s + pas + L, k + L),
            multiplier_ajouter(b2, s + 2 * pas + L, k + L), multiplier_ajouter(b3, s + 3 * pas + L, k + L);
      }
    ranger(acc + c0, a0), ranger(acc + d.c + c0, a1), ranger(acc + 2 * d.c + c0, a2), ranger(acc + 3 * d.c + c0, a3);
    ranger(acc + c0 + L, b0), ranger(acc + d.c + c0 + L, b1), ranger(acc + 2 * d.c + c0 + L, b2),
        ranger(acc + 3 * d.c + c0 + L, b3);
  }
  for (; c0 + L <= d.c; c0 += L) {
    V a0{}, a1{}, a2{}, a3{};
    for (std::int64_t i = i0; i < i1; ++i)
      for (std::int64_t j = 0; j < d.kw; ++j) {
        const float* s = source(i, j) + c0;
        const float* k = w + (i * d.kw + j) * d.c + c0;
        multiplier_ajouter(a0, s, k), multiplier_ajouter(a1, s + pas, k), multiplier_ajouter(a2, s + 2 * pas, k),
            multiplier_ajouter(a3, s + 3 * pas, k);
      }
    ranger(acc + c0, a0), ranger(acc + d.c + c0, a1), ranger(acc + 2 * d.c + c0, a2), ranger(acc + 3 * d.c + c0, a3);
  }
  for (; c0 < d.c; ++c0)
    for (std::int64_t q = 0; q < 4; ++q) {
      float a = 0.0f;
      for (std::int64_t i = i0; i < i1; ++i)
        for (std::int64_t j = 0; j < d.kw; ++j) a += source(i, j)[q * pas + c0] * w[(i * d.kw + j) * d.c + c0];
      acc[q * d.c + c0] = a;
    }
}

// P neighbouring output pixels of one row, clear of the edges, for a kernel KW taps wide with
// horizontal stride SW and no dilation (the kernels of the models' separable blocks): each
// input vector is loaded once for every pixel and tap it serves, and a row's tap weights once
// for the P pixels, where quatre_pixels_en_profondeur loads an input vector per pixel and tap.
// Each sum still takes its taps row by row, left to right, so the results are the same.
template <class V, int KW, int SW, int P>
[[gnu::always_inline]] inline void groupe_en_profondeur(const float* __restrict x, const float* __restrict w,
                                                        const Dimensions& d, std::int64_t oy, std::int64_t ox,
                                                        float* __restrict acc) {
  constexpr std::int64_t L = sizeof(V) / sizeof(float);
  constexpr int kEntrees = (P - 1) * SW + KW;  // input pixels the group reads in a row
  const auto [i0, i1] = prises_dans_l_entree(oy, d.sh, d.ph, 1, d.kh, d.h);
  for (std::int64_t c0 = 0; c0 < d.c; c0 += L) {
    V a[P] = {};
    for (std::int64_t i = i0; i < i1; ++i) {
      const float* s = x + ((oy * d.sh - d.ph + i) * d.w + ox * SW - d.pw) * d.c + c0;
      const float* k = w + i * KW * d.c + c0;
      V poids[KW];
#pragma GCC unroll 8
      for (int j = 0; j < KW; ++j) std::memcpy(&poids[j], k + j * d.c, sizeof(V));
#pragma GCC unroll 32
      for (int e = 0; e < kEntrees; ++e) {
        V v;
        std::memcpy(&v, s + e * d.c, sizeof v);
#pragma GCC unroll 16
        for (int q = 0; q < P; ++q)
          if (const int j = e - q * SW; j >= 0 && j < KW) a[q] += v * poids[j];
      }
    }
#pragma GCC unroll 16
    for (int q = 0; q < P; ++q) ranger(acc + q * d.c + c0, a[q]);
  }
}

// Groups of P pixels through groupe_en_profondeur where it takes this convolution (false
// otherwise), inlined into the caller for its instruction set.
template <class V, int P>
[[gnu::always_inline]] inline bool groupe_pris(const float* __restrict x, const float* __restrict w,
                                               const Dimensions& d, std::int64_t oy, std::int64_t ox,
                                               float* __restrict acc) {
  constexpr std::int64_t L = sizeof(V) / sizeof(float);
  if (d.dw != 1 || d.dh != 1 || d.c % L != 0) return false;
  if (d.kw == 3 && d.sw == 1) return groupe_en_profondeur<V, 3, 1, P>(x, w, d, oy, ox, acc), true;
  if (d.kw == 3 && d.sw == 2) return groupe_en_profondeur<V, 3, 2, P>(x, w, d, oy, ox, acc), true;
  if (d.kw == 5 && d.sw == 1) return groupe_en_profondeur<V, 5, 1, P>(x, w, d, oy, ox, acc), true;
  if (d.kw == 5 && d.sw == 2) return groupe_en_profondeur<V, 5, 2, P>(x, w, d, oy, ox, acc), true;
  return false;
}

// A piece of output row, from pixel `debut` to `fin`, into `acc`: by groups where all their
// taps fall inside the input's width, one pixel at a time at the edges.
template <class V>
[[gnu::always_inline]] inline void morceau_en_profondeur(const float* __restrict x, const float* __restrict w,
                                                         const Dimensions& d, std::int64_t oy, std::int64_t debut,
                                                         std::int64_t fin, float* __restrict acc) {
  auto a_l_interieur = [&d](std::int64_t ox) {
    return ox * d.sw - d.pw >= 0 && ox * d.sw - d.pw + (d.kw - 1) * d.dw < d.w;
  };
  for (std::int64_t ox = debut; ox < fin;) {
    float* a = acc + (ox - debut) * d.c;
    if (ox + 8 <= fin && a_l_interieur(ox) && a_l_interieur(ox + 7) && groupe_pris<V, 8>(x, w, d, oy, ox, a)) {
      ox += 8;
    } else if (ox + 4 <= fin && a_l_interieur(ox) && a_l_interieur(ox + 3) && groupe_pris<V, 4>(x, w, d, oy, ox, a)) {
      ox += 4;
    } else if (ox + 4 <= fin && a_l_interieur(ox) && a_l_interieur(ox + 3)) {
      quatre_pixels_en_profondeur<V>(x, w, d, oy, ox, a);
      ox += 4;
    } else {
      pixel_en_profondeur<V>(x, w, d, oy, ox, a);
      ++ox;
    }
  }
}

using MorceauEnProfondeur = void (*)(const float*, const float*, const Dimensions&, std::int64_t, std::int64_t,
                                     std::int64_t, float*);

__attribute__((target("avx512f"))) void morceau_avx512(const float* x, const float* w, const Dimensions& d,
                                                       std::int64_t oy, std::int64_t debut, std::int64_t fin,
                                                       float* acc) {
  morceau_en_profondeur<Seize>(x, w, d, oy, debut, fin, acc);
}
__attribute__((target("avx2"))) void morceau_avx2(const float* x, const float* w, const Dimensions& d,
                                                  std::int64_t oy, std::int64_t debut, std::int64_t fin, float* acc) {
  morceau_en_profondeur<Huit>(x, w, d, oy, debut, fin, acc);
}
void morceau_sse(const float* x, const float* w, const Dimensions& d, std::int64_t oy, std::int64_t debut,
                 std::int64_t fin, float* acc) {
  morceau_en_profondeur<Quatre>(x, w, d, oy, debut, fin, acc);
}

// The widest the processor runs, chosen once.
MorceauEnProfondeur morceau_de_la_machine() {
  static const MorceauEnProfondeur choisi = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return &morceau_avx512;
    if (__builtin_cpu_supports("avx2")) return &morceau_avx2;
    return &morceau_sse;
  }();
  return choisi;
}

class NoyauConvProfondeur : public Noyau {
 public:
  static std::unique_ptr<const Noyau> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                            const std::vector<PostOp>& post) {
    const auto conv = lire_conv(graphe, noeud, sortie);
    if (!conv) return nullptr;
    const Tenseur* wt = conv->poids;
    const Dimensions dd = conv->d;
    if (ops::attr_entier(noeud, "group", 1) != dd.c || dd.m != dd.c || wt->forme[0] != dd.c || wt->forme[1] != 1)
      return nullptr;
    auto k = std::make_unique<NoyauConvProfondeur>();
    k->d_ = dd;
    k->poids_ = poids_ranges(graphe, "profondeur|" + noeud.entrees[1], [&] {
      std::vector<float> v(static_cast<std::size_t>(dd.kh * dd.kw * dd.c));
      for (std::int64_t c = 0; c < dd.c; ++c)
        for (std::int64_t i = 0; i < dd.kh * dd.kw; ++i)
          v[static_cast<std::size_t>(i * dd.c + c)] = wt->f[static_cast<std::size_t>(c * dd.kh * dd.kw + i)];
      return v;
    });
    k->biais_ = biais_de(conv->biais);
    k->post_ = post_ops_reunies(post);
    k->somme_ = ajoute_une_somme(post);
    return k;
  }

  bool lit_nhwc() const override { return true; }
  bool ecrit_nhwc() const override { return true; }
  bool lit_entree(std::size_t k) const override { return k == 0; }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution&) const override {
    const Dimensions& d = d_;
    const float* biais = biais_.empty() ? nullptr : biais_.data();
    const MorceauEnProfondeur morceau = morceau_de_la_machine();
    for (std::int64_t n = 0; n < d.n; ++n) {
      const float* x = entrees[0]->f.data() + n * d.h * d.w * d.c;
      float* y = sortie.f.data() + n * d.oh * d.ow * d.c;
      // Pieces of rows, not rows, are shared out: the last layers of a text line have one to
      // three rows.
      const std::int64_t par_ligne = (d.ow + kPixelsParBloc - 1) / kPixelsParBloc;
#pragma omp parallel
      {
        // The sums go straight to the output, finished there, unless a residual sum reads
        // what the output holds.
        std::vector<float> acc(somme_ ? static_cast<std::size_t>(kPixelsParBloc * d.c) : 0);
#pragma omp for schedule(static)
        for (std::int64_t b = 0; b < d.oh * par_ligne; ++b) {
          const std::int64_t oy = b / par_ligne, debut = b % par_ligne * kPixelsParBloc;
          const std::int64_t fin = std::min(d.ow, debut + kPixelsParBloc);
          float* o = y + (oy * d.ow + debut) * d.c;
          float* sommes = somme_ ? acc.data() : o;
          morceau(x, poids_->data(), d, oy, debut, fin, sommes);
          finir_lignes(sommes, o, biais, d.c, fin - debut, post_, o);
        }
      }
    }
  }

 private:
  Dimensions d_;
  bool somme_ = false;
  std::shared_ptr<const std::vector<float>> poids_;
  std::vector<float> biais_;
  std::vector<PostOp> post_;
};

// ---- global mean

// The mean of each channel over its plane, read channels-last, on the calling thread: the
// pool of a squeeze-and-excite block sums at most a few hundred thousand values, less work
// than a team of threads costs to start and wait for, or a primitive's code to make per shape.
class NoyauMoyenneGlobale : public Noyau {
 public:
  static constexpr std::int64_t kValeursMax = std::int64_t{1} << 20;

  static std::unique_ptr<const Noyau> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie) {
    const Forme& in = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))].forme;
    const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
    if (in.size() != 4 || out != Forme{in[0], in[1], 1, 1} || produit(in) == 0 || produit(in) > kValeursMax)
      return nullptr;
    auto k = std::make_unique<NoyauMoyenneGlobale>();
    k->lots_ = in[0], k->c_ = in[1], k->plan_ = in[2] * in[3];
    return k;
  }

  bool lit_nhwc() const override { return true; }
  bool ecrit_nhwc() const override { return true; }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution&) const override {
    const float* x = entrees[0]->f.data();
    float* y = sortie.f.data();
    const float inverse = 1.0f / static_cast<float>(plan_);
    for (std::int64_t n = 0; n < lots_; ++n, y += c_) {
      std::fill(y, y + c_, 0.0f);
      for (std::int64_t p = 0; p < plan_; ++p, x += c_) {
#pragma omp simd
        for (std::int64_t c = 0; c < c_; ++c) y[c] += x[c];
      }
#pragma omp simd
      for (std::int64_t c = 0; c < c_; ++c) y[c] *= inverse;
    }
  }

 private:
  std::int64_t lots_ = 0, c_ = 0, plan_ = 0;
};

// ---- softmax

// Each of `lignes` rows of `n` values in place: e^(x - max) over their sum.
void softmax_simple(float* x, std::int64_t lignes, std::int64_t n) {
  for (std::int64_t l = 0; l < lignes; ++l, x += n) {
    const float m = *std::max_element(x, x + n);
    float somme = 0.0f;
    for (std::int64_t j = 0; j < n; ++j) somme += (x[j] = std::exp(x[j] - m));
    for (std::int64_t j = 0; j < n; ++j) x[j] /= somme;
  }
}
// The 16 lanes of v taken together by f, in order (GCC's own reductions warn of
// uninitialised lanes that are not).
template <class F>
__attribute__((target("avx512f"))) float reduire(__m512 v, F&& f) {
  float l[16];
  _mm512_storeu_ps(l, v);
  float r = l[0];
  for (int k = 1; k < 16; ++k) r = f(r, l[k]);
  return r;
}
__attribute__((target("avx512f"))) void softmax_avx512(float* x, std::int64_t lignes, std::int64_t n) {
  for (std::int64_t l = 0; l < lignes; ++l, x += n) {
    __m512 m = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    for (std::int64_t j = 0; j < n; j += 16) {
      const __mmask16 k = masque_reste(n - j);
      m = _mm512_mask_max_ps(m, k, m, _mm512_maskz_loadu_ps(k, x + j));
    }
    const __m512 maximum = _mm512_set1_ps(reduire(m, [](float a, float b) { return std::max(a, b); }));
    __m512 somme = _mm512_setzero_ps();
    for (std::int64_t j = 0; j < n; j += 16) {
      const __mmask16 k = masque_reste(n - j);
      const __m512 e = exp_avx512(_mm512_sub_ps(_mm512_maskz_loadu_ps(k, x + j), maximum));
      somme = _mm512_mask_add_ps(somme, k, somme, e);
      _mm512_mask_storeu_ps(x + j, k, e);
    }
    const __m512 total = _mm512_set1_ps(reduire(somme, [](float a, float b) { return a + b; }));
    for (std::int64_t j = 0; j < n; j += 16) {
      const __mmask16 k = masque_reste(n - j);
      _mm512_mask_storeu_ps(x + j, k, _mm512_div_ps(_mm512_maskz_loadu_ps(k, x + j), total));
    }
  }
}

// Along the last axis (every softmax of the recogniser: its attention's and its classes').
class NoyauSoftmax : public Noyau {
 public:
  static std::unique_ptr<const Noyau> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie) {
    const auto& info = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))];
    const Forme& f = info.forme;
    const auto r = static_cast<std::int64_t>(f.size());
    if (info.type != TypeElement::F32 || r < 1 || produit(f) == 0 || graphe.infos[static_cast<std::size_t>(sortie)].forme != f)
      return nullptr;
    std::int64_t axe = ops::attr_entier(noeud, "axis", graphe.opset < 13 ? 1 : -1);
    if (axe < 0) axe += r;
    if (axe != r - 1) return nullptr;
    auto k = std::make_unique<NoyauSoftmax>();
    k->n_ = f.back(), k->lignes_ = produit(f) / f.back();
    return k;
  }

  bool sur_place() const override { return true; }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution&) const override {
    using Softmax = void (*)(float*, std::int64_t, std::int64_t);
    static const Softmax choisi = selon_la_machine(&softmax_avx512, &softmax_simple);
    if (sortie.f.data() != entrees[0]->f.data()) std::copy(entrees[0]->f.begin(), entrees[0]->f.end(), sortie.f.begin());
    choisi(sortie.f.data(), lignes_, n_);
  }

 private:
  std::int64_t lignes_ = 0, n_ = 0;
};

// ---- mean pool

// Windows without pads, read channels-last: the recogniser's last pool, before its neck.
class NoyauMoyenneFenetres : public Noyau {
 public:
  static std::unique_ptr<const Noyau> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie) {
    const Forme& in = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))].forme;
    const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
    const auto noyau = ops::attr_entiers(noeud, "kernel_shape", {});
    if (in.size() != 4 || out.size() != 4 || noyau.size() != 2 || produit(out) == 0 || noyau[0] < 1 || noyau[1] < 1 ||
        !ops::attr_texte(noeud, "auto_pad", "").empty() || ops::attr_entier(noeud, "ceil_mode", 0) != 0)
      return nullptr;
    for (auto v : ops::attr_entiers(noeud, "pads", {}))
      if (v) return nullptr;
    for (auto v : ops::attr_entiers(noeud, "dilations", {}))
      if (v != 1) return nullptr;
    const auto pas = ops::attr_entiers(noeud, "strides", {1, 1});
    if (pas.size() != 2 || pas[0] < 1 || pas[1] < 1) return nullptr;
    if (out[0] != in[0] || out[1] != in[1] || out[2] != (in[2] - noyau[0]) / pas[0] + 1 ||
        out[3] != (in[3] - noyau[1]) / pas[1] + 1)
      return nullptr;
    auto k = std::make_unique<NoyauMoyenneFenetres>();
    k->in_ = in, k->out_ = out, k->kh_ = noyau[0], k->kw_ = noyau[1], k->sh_ = pas[0], k->sw_ = pas[1];
    return k;
  }

  bool lit_nhwc() const override { return true; }
  bool ecrit_nhwc() const override { return true; }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution&) const override {
    const std::int64_t c = in_[1], h = in_[2], w = in_[3];
    const float inverse = 1.0f / static_cast<float>(kh_ * kw_);
    for (std::int64_t n = 0; n < in_[0]; ++n)
      for (std::int64_t oy = 0; oy < out_[2]; ++oy)
        for (std::int64_t ox = 0; ox < out_[3]; ++ox) {
          float* y = sortie.f.data() + ((n * out_[2] + oy) * out_[3] + ox) * c;
          std::fill(y, y + c, 0.0f);
          for (std::int64_t i = 0; i < kh_; ++i)
            for (std::int64_t j = 0; j < kw_; ++j) {
              const float* x = entrees[0]->f.data() + ((n * h + oy * sh_ + i) * w + ox * sw_ + j) * c;
#pragma omp simd
              for (std::int64_t q = 0; q < c; ++q) y[q] += x[q];
            }
#pragma omp simd
          for (std::int64_t q = 0; q < c; ++q) y[q] *= inverse;
        }
  }

 private:
  Forme in_, out_;
  std::int64_t kh_ = 1, kw_ = 1, sh_ = 1, sw_ = 1;
};

}  // namespace

std::optional<DeconvSansRecouvrement> deconv_sans_recouvrement(const GrapheEnPreparation& graphe, const Noeud& noeud,
                                                               int sortie) {
  if (noeud.op != "ConvTranspose" || noeud.entrees.size() < 2 || ops::attr_entier(noeud, "group", 1) != 1 ||
      !ops::attr_texte(noeud, "auto_pad", "").empty())
    return std::nullopt;
  const Tenseur* wt = graphe.constante(noeud.entrees[1]);
  const bool avec_biais = noeud.entrees.size() > 2 && !noeud.entrees[2].empty();
  const Tenseur* bt = avec_biais ? graphe.constante(noeud.entrees[2]) : nullptr;
  if (!wt || wt->type != TypeElement::F32 || wt->forme.size() != 4 || (avec_biais && (!bt || bt->type != TypeElement::F32)))
    return std::nullopt;
  const Forme& in = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))].forme;
  const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
  const std::int64_t kh = wt->forme[2], kw = wt->forme[3];
  if (in.size() != 4 || out.size() != 4 || produit(in) == 0 || in[0] != 1) return std::nullopt;
  if (ops::attr_entiers(noeud, "strides", {1, 1}) != std::vector<std::int64_t>{kh, kw}) return std::nullopt;
  for (const char* nul : {"pads", "output_padding", "output_shape"})
    for (auto v : ops::attr_entiers(noeud, nul, {}))
      if (v) return std::nullopt;
  for (auto v : ops::attr_entiers(noeud, "dilations", {1, 1}))
    if (v != 1) return std::nullopt;
  const std::int64_t c = in[1], m = wt->forme[1];
  if (wt->forme[0] != c || out[1] != m || out[2] != in[2] * kh || out[3] != in[3] * kw) return std::nullopt;
  if (bt && bt->f.size() != static_cast<std::size_t>(m)) return std::nullopt;
  return DeconvSansRecouvrement{wt, bt, c, m, kh, kw, in[2], in[3]};
}

// ---- choice

std::unique_ptr<const Noyau> creer_noyau_sans_generation(const GrapheEnPreparation& graphe, const Noeud& noeud,
                                                         int sortie, const std::vector<PostOp>& post) {
  if (noeud.op == "GlobalAveragePool")
    return post.empty() ? NoyauMoyenneGlobale::creer(graphe, noeud, sortie) : nullptr;
  if (noeud.op == "MatMul") return NoyauProduitMatriciel::creer(graphe, noeud, sortie, post);
  if (noeud.op == "ConvTranspose") return NoyauDeconvProduit::creer(graphe, noeud, sortie, post);
  if (noeud.op == "Softmax") return post.empty() ? NoyauSoftmax::creer(graphe, noeud, sortie) : nullptr;
  if (noeud.op == "AveragePool") return post.empty() ? NoyauMoyenneFenetres::creer(graphe, noeud, sortie) : nullptr;
  if (noeud.op != "Conv" || noeud.entrees.size() < 2) return nullptr;
  if (auto k = NoyauConvProduit::creer(graphe, noeud, sortie, post)) return k;
  return NoyauConvProfondeur::creer(graphe, noeud, sortie, post);
}

}  // namespace vartel::onnx
