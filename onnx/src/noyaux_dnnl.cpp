// oneDNN kernels: convolution, transposed convolution, matrix product and pooling, with the
// fused post-ops. Activations stay row-major between steps; a kernel reorders to the layout
// its primitive prefers and back. Weights are reordered once per model and layout.
// A kernel is chosen in two times: its primitive descriptors while the steps are laid out
// (each step's layout depends on the one before), then the machine code of its primitives
// and its weights, for every step of the plan at once on the plan's threads.
// Sections: layouts and post-op attributes · deferred kernels and their OpenMP team · convolution ·
// matrix product · pooling · transposed convolution by blocks · softmax · post-ops gathered ·
// kernel generation.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "commun.h"
#include "noyaux.h"
#include "preparation.h"

namespace vartel::onnx {

namespace {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

tag plat(std::size_t rang) {
  switch (rang) {
    case 1: return tag::a;
    case 2: return tag::ab;
    case 3: return tag::abc;
    case 4: return tag::abcd;
    case 5: return tag::abcde;
    case 6: return tag::abcdef;
    default: return tag::undef;
  }
}

memory::desc desc_plat(const Forme& f) { return memory::desc(memory::dims(f.begin(), f.end()), dt::f32, plat(f.size())); }

std::string cle_desc(const memory::desc& d) {
  return std::string(reinterpret_cast<const char*>(&d.data), sizeof(d.data));
}

dnnl::primitive_attr attributs(const std::vector<PostOp>& post) {
  dnnl::primitive_attr a;
  a.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  dnnl::post_ops po;
  for (const auto& p : post_ops_reunies(post)) {
    using G = PostOp::Genre;
    using A = dnnl::algorithm;
    switch (p.genre) {
      case G::Relu: po.append_eltwise(1.0f, A::eltwise_relu, 0.0f, 0.0f); break;
      case G::Clip: po.append_eltwise(1.0f, A::eltwise_clip, p.alpha, p.beta); break;
      case G::Lineaire: po.append_eltwise(1.0f, A::eltwise_linear, p.alpha, p.beta); break;
      case G::Hardswish: po.append_eltwise(1.0f, A::eltwise_hardswish, 0.0f, 0.0f); break;
      case G::Logistique: po.append_eltwise(1.0f, A::eltwise_logistic, 0.0f, 0.0f); break;
      case G::Swish: po.append_eltwise(1.0f, A::eltwise_swish, p.alpha, 0.0f); break;
      case G::Somme: po.append_sum(1.0f); break;
    }
  }
  a.set_post_ops(po);
  return a;
}

// A constant tensor in the layout a primitive asks for, shared through the model's cache.
std::shared_ptr<const memory> memoire_constante(const GrapheEnPreparation& graphe, const std::string& nom, const Tenseur& t,
                                                const memory::desc& plat_md, const memory::desc& voulu) {
  const std::string cle = "dnnl|" + nom + "|" + cle_desc(voulu);
  if (auto m = graphe.modele->cache.trouver(cle)) return std::static_pointer_cast<const memory>(m);
  auto& eng = moteur_dnnl();
  auto m = std::make_shared<memory>(voulu, eng);
  memory source(plat_md, eng, const_cast<float*>(t.f.data()));
  dnnl::stream s(eng);
  dnnl::reorder(source, *m).execute(s, source, *m);
  s.wait();
  return std::static_pointer_cast<const memory>(graphe.modele->cache.ranger(cle, m));
}

// Channels-last to blocks of 16 channels (nChw16c, the last block padded with zeros), in one
// pass that reads each pixel once: oneDNN's own reorder took twice as long on the detection
// model's 96 channels at 240 x 240.
void nhwc_vers_blocs16(const float* x, float* y, const memory::dims& d) {
  const std::int64_t c = d[1], hw = d[2] * d[3], blocs = (c + 15) / 16;
  for (std::int64_t n = 0; n < d[0]; ++n) {
    const float* xn = x + n * c * hw;
    float* yn = y + n * blocs * 16 * hw;
#pragma omp parallel for schedule(static)
    for (std::int64_t p = 0; p < hw; ++p) {
      const float* source = xn + p * c;
      for (std::int64_t b = 0; b < blocs; ++b) {
        float* cible = yn + (b * hw + p) * 16;
        const std::int64_t pleins = std::min<std::int64_t>(16, c - b * 16);
        for (std::int64_t k = 0; k < pleins; ++k) cible[k] = source[b * 16 + k];
        for (std::int64_t k = pleins; k < 16; ++k) cible[k] = 0.0f;
      }
    }
  }
}

// Moves a row-major or channels-last buffer in or out of a primitive's preferred layout.
struct ReordreDisposition {
  memory::desc plat_md, voulu;
  std::optional<dnnl::reorder> vers, depuis;
  ReordreDisposition() = default;
  ReordreDisposition(const memory::desc& p, const memory::desc& v, bool aller, bool retour)
      : plat_md(p), voulu(v), aller_(aller && p != v), retour_(retour && p != v) {
    const auto& dims = p.dims();
    blocs16_ = dims.size() == 4 && p == memory::desc(dims, dt::f32, tag::acdb) &&
               v == memory::desc(dims, dt::f32, tag::nChw16c);
  }
  bool direct() const { return plat_md == voulu; }
  void generer() {
    auto& eng = moteur_dnnl();
    if (aller_ && !blocs16_) vers = dnnl::reorder(dnnl::reorder::primitive_desc(eng, plat_md, eng, voulu));
    if (retour_) depuis = dnnl::reorder(dnnl::reorder::primitive_desc(eng, voulu, eng, plat_md));
  }
  void aller(dnnl::stream& flux, memory& plat, memory& cible) const {
    if (!blocs16_) return vers->execute(flux, plat, cible);
    nhwc_vers_blocs16(static_cast<const float*>(plat.get_data_handle()), static_cast<float*>(cible.get_data_handle()),
                      plat_md.dims());
  }

 private:
  bool aller_ = false, retour_ = false, blocs16_ = false;
};

// A kernel whose primitives and weights are made after the plan's layout is settled.
class NoyauDiffere : public Noyau {
 public:
  // Called once, from any of the plan's threads; may throw dnnl::error.
  virtual void generer() = 0;
};

// This thread's OpenMP thread count for a scope; none given: left as it is.
class FilsOmp {
 public:
  explicit FilsOmp(int n) : avant_(omp_get_max_threads()) {
    if (n > 0) omp_set_num_threads(n);
  }
  ~FilsOmp() { omp_set_num_threads(avant_); }
  FilsOmp(const FilsOmp&) = delete;
  FilsOmp& operator=(const FilsOmp&) = delete;

 private:
  int avant_;
};

class NoyauDnnl : public NoyauDiffere {
 public:
  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution& contexte) const override {
    const FilsOmp fils(fils_);
    auto& eng = moteur_dnnl();
    std::unordered_map<int, memory> args;
    memory src_plat(src_.plat_md, eng, const_cast<float*>(entrees[0]->f.data()));
    memory src = src_plat;
    if (!src_.direct()) {
      src = memory(src_.voulu, eng, contexte.entree_de(src_.voulu.get_size()));
      src_.aller(contexte.flux(), src_plat, src);
    }
    args[DNNL_ARG_SRC] = src;
    if (poids_) {
      args[DNNL_ARG_WEIGHTS] = *poids_;
    } else if (entrees.size() > 1 && entrees[1]) {  // weights computed at run time (MatMul of two activations)
      args[DNNL_ARG_WEIGHTS] = memory(poids_plat_, eng, const_cast<float*>(entrees[1]->f.data()));
    }
    if (biais_) args[DNNL_ARG_BIAS] = *biais_;
    memory dst_plat(dst_.plat_md, eng, sortie.f.data());
    memory dst = dst_plat;
    if (!dst_.direct()) {
      dst = memory(dst_.voulu, eng, contexte.sortie_de(dst_.voulu.get_size()));
      if (somme_) dst_.aller(contexte.flux(), dst_plat, dst);
    }
    args[DNNL_ARG_DST] = dst;
    if (brouillon_.get_size() > 0)
      args[DNNL_ARG_SCRATCHPAD] = memory(brouillon_, eng, contexte.brouillon_de(brouillon_.get_size()));
    prim_.execute(contexte.flux(), args);
    if (!dst_.direct()) dst_.depuis->execute(contexte.flux(), dst, dst_plat);
    contexte.flux().wait();
  }

  void generer() override {
    const FilsOmp fils(fils_descripteur_);
    prim_ = dnnl::primitive(*pd_);
    pd_.reset();
    src_.generer();
    dst_.generer();
    if (constantes_) constantes_();
    constantes_ = nullptr;
  }

 protected:
  std::optional<dnnl::primitive_desc> pd_;  // until generer()
  std::function<void()> constantes_;        // fills poids_ and biais_
  dnnl::primitive prim_;
  ReordreDisposition src_, dst_;
  memory::desc brouillon_, poids_plat_;
  std::shared_ptr<const memory> poids_, biais_;
  bool somme_ = false;
  int fils_ = 0;  // threads of its own, made with them; 0: the plan's
  // The thread count its descriptor was made under. oneDNN sizes a kernel's work for it and
  // keys its primitive cache on the count at the primitive's making: made under another one
  // (the generating team's), a kernel comes out of the cache or is built for a count its
  // descriptor was not, which breaks its AVX-512 kernels.
  int fils_descripteur_ = 1;

  bool lit_nhwc_ = false, ecrit_nhwc_ = false;

 public:
  bool lit_nhwc() const override { return lit_nhwc_; }
  bool ecrit_nhwc() const override { return ecrit_nhwc_; }
  int fils() const override { return fils_; }
  std::string implementation() const override { return implementation_; }
  bool lit_blocs16() const override { return lit_blocs16_; }
  bool lit_entree(std::size_t k) const override { return k == 0 || (k == 1 && !poids_); }
  BesoinsBrouillon brouillons() const override {
    return {brouillon_.get_size(), src_.direct() ? 0 : src_.voulu.get_size(), dst_.direct() ? 0 : dst_.voulu.get_size()};
  }

 protected:
  // Channels-last data is handed over as it is; other layouts pass through row-major, or
  // through channels-last where `*_nhwc_autour` says so.
  template <class PD>
  void finir(const PD& pd, const memory::desc& src_plat, const memory::desc& dst_plat, const std::vector<PostOp>& post,
             bool src_nhwc_autour = false, bool dst_nhwc_autour = false) {
    auto nhwc = [](const memory::desc& plat) {
      return plat.dims().size() == 4 ? memory::desc(plat.dims(), dt::f32, tag::acdb) : plat;
    };
    const auto src_nhwc = nhwc(src_plat), dst_nhwc = nhwc(dst_plat);
    lit_nhwc_ = src_plat.dims().size() == 4 && (src_nhwc_autour || pd.src_desc() == src_nhwc);
    ecrit_nhwc_ = dst_plat.dims().size() == 4 && (dst_nhwc_autour || pd.dst_desc() == dst_nhwc);
    src_ = ReordreDisposition(lit_nhwc_ ? src_nhwc : src_plat, pd.src_desc(), true, false);
    somme_ = ajoute_une_somme(post);
    dst_ = ReordreDisposition(ecrit_nhwc_ ? dst_nhwc : dst_plat, pd.dst_desc(), somme_, true);
    brouillon_ = pd.scratchpad_desc();
    pd_ = pd;
    implementation_ = pd.impl_info_str();
    fils_descripteur_ = omp_get_max_threads();
  }

  // The primitive's input layout is 16-channel blocks, and the step before writes them so
  // (GrapheEnPreparation::entree_en_blocs16): read as they are.
  void lire_en_blocs16(const GrapheEnPreparation& graphe, const std::string& entree, const memory::desc& voulu) {
    if (graphe.entree_en_blocs16 < 0 || graphe.entree_en_blocs16 != graphe.trouver(entree) ||
        voulu != memory::desc(voulu.dims(), dt::f32, tag::nChw16c))
      return;
    src_ = ReordreDisposition(voulu, voulu, true, false);
    lit_blocs16_ = true;
  }

 private:
  std::string implementation_;
  bool lit_blocs16_ = false;
};

bool rang_4(const Forme& f) { return f.size() == 4; }

// A convolution this small (a squeeze-and-excite block's products on one pixel) costs less
// than starting a team: it runs on the calling thread alone. Larger ones keep the plan's
// count: more threads than the plan's for the largest ones lost on a busy machine (a detection
// run at 960 x 960 on four threads took 580-660 ms with them, 330-500 ms without). `cote`: the
// side of the convolution the weights' second size multiplies (its output; a transposed one's
// input).
constexpr double kProduitsPetiteConvolution = 1e5;

int fils_convolution(const Forme& cote, const Forme& poids) {
  if (omp_get_max_threads() <= 1) return 0;  // a plan on one thread stays there: its caller runs several
  const double produits = static_cast<double>(produit(cote)) * static_cast<double>(poids[1]) *
                          static_cast<double>(poids[2]) * static_cast<double>(poids[3]);
  return produits <= kProduitsPetiteConvolution ? 1 : 0;
}

}  // namespace

bool winograd_convient(const Tenseur& poids, std::int64_t groupes, const Geometrie& geo) {
  // Past 16 channels each way: on the first layer's three channels the transforms cost more
  // than the products they save.
  const bool dense_3x3 = groupes == 1 && poids.forme.size() == 4 && poids.forme[2] == 3 && poids.forme[3] == 3 &&
                         poids.forme[0] >= 16 && poids.forme[1] >= 16;
  return dense_3x3 && geo.strides == memory::dims{1, 1} && geo.dilations == memory::dims{0, 0};
}

bool winograd_choisi(const Tenseur& poids, std::int64_t groupes, const Geometrie& geo, bool (*verifie)()) {
  return winograd_convient(poids, groupes, geo) && verifie();
}

namespace {

// Dense 3x3 convolutions at stride 1 run on oneDNN's Winograd kernels where the check allows
// them: on the detection model's layers they took half the time of its direct ones (96 to 24
// channels at 240 x 240 on one core: 14 ms against 30), in a blocked layout of their own that
// the kernel reorders its channels-last input and output to and from, unless the step before
// writes its input in those blocks.
class NoyauConv : public NoyauDnnl {
 public:
  static std::unique_ptr<NoyauDiffere> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie, const std::vector<PostOp>& post,
                                            bool transpose) {
    if (noeud.entrees.size() < 2) return nullptr;
    const Tenseur* wt = graphe.constante(noeud.entrees[1]);
    const Tenseur* bt = noeud.entrees.size() > 2 ? graphe.constante(noeud.entrees[2]) : nullptr;
    if (!wt || wt->type != TypeElement::F32 || (noeud.entrees.size() > 2 && !noeud.entrees[2].empty() && !bt)) return nullptr;
    const Forme& in = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))].forme;
    const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
    if (!rang_4(in) || !rang_4(out) || wt->forme.size() != 4 || produit(in) == 0 || produit(out) == 0) return nullptr;
    const std::int64_t g = ops::attr_entier(noeud, "group", 1);
    memory::dims noyau{wt->forme[2], wt->forme[3]};
    auto geo = geometrie(noeud, in, out, noyau, transpose);
    if (!geo || g < 1) return nullptr;
    // ONNX: Conv [M, C/g, kh, kw]; ConvTranspose [C, M/g, kh, kw]
    memory::dims wdims;
    tag wtag;
    if (!transpose) {
      wdims = g == 1 ? memory::dims{wt->forme[0], wt->forme[1], noyau[0], noyau[1]}
                     : memory::dims{g, wt->forme[0] / g, wt->forme[1], noyau[0], noyau[1]};
      wtag = g == 1 ? tag::oihw : tag::goihw;
    } else {
      wdims = g == 1 ? memory::dims{wt->forme[1], wt->forme[0], noyau[0], noyau[1]}
                     : memory::dims{g, wt->forme[1], wt->forme[0] / g, noyau[0], noyau[1]};
      wtag = g == 1 ? tag::iohw : tag::giohw;
    }
    auto src_plat = desc_plat(in), dst_plat = desc_plat(out);
    const bool entree_nhwc = graphe.nhwc[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))];
    const int fils = fils_convolution(transpose ? in : out, wt->forme);
    const FilsOmp garde(fils);
    memory::desc w_plat(wdims, dt::f32, wtag), w_any(wdims, dt::f32, tag::any);
    memory::desc b_md({out[1]}, dt::f32, tag::x);
    auto k = std::make_unique<NoyauConv>();
    k->fils_ = fils;
    auto& eng = moteur_dnnl();
    auto attr = attributs(post);
    auto prendre = [&](const auto& pd, bool nhwc_autour = false) {
      k->finir(pd, src_plat, dst_plat, post, nhwc_autour && entree_nhwc, nhwc_autour);
      k->constantes_ = [k = k.get(), &graphe, noms = noeud.entrees, wt, bt, w_plat, b_md, w_voulu = pd.weights_desc(),
                        b_voulu = pd.bias_desc()] {
        k->poids_ = memoire_constante(graphe, noms[1], *wt, w_plat, w_voulu);
        if (bt) k->biais_ = memoire_constante(graphe, noms[2], *bt, b_md, b_voulu);
      };
    };
    // Activations channels-last: the steps of our own between two convolutions read them as
    // they are, where oneDNN's blocked layouts (its choice on its own) would be turned to row-major
    // and back around each of them. Its own choice only where it has no fast kernel for them.
    auto choisir = [&](auto fabrique) {
      auto pd = fabrique(tag::acdb, tag::acdb);
      if (std::string_view(pd.impl_info_str()).substr(0, 3) != "ref") return pd;
      return fabrique(entree_nhwc ? tag::acdb : tag::any, tag::any);
    };
    // On one thread, oneDNN's older depthwise kernel beats the one it offers first on the
    // recognition model's shapes (bench_onnx_pic: 1.36 ms against 1.50 ms over them).
    const bool profondeur_seule = g > 1 && g == in[1] && g == out[1] && omp_get_max_threads() == 1;
    if (!transpose) {
      auto descripteur = [&](dnnl::algorithm algo, tag ts, tag td) {
        const memory::desc src(src_plat.dims(), dt::f32, ts), dst(dst_plat.dims(), dt::f32, td);
        const auto d = bt ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, algo, src, w_any, b_md,
                                                            dst, geo->strides, geo->dilations, geo->pad_l, geo->pad_r)
                          : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, algo, src, w_any, dst,
                                                            geo->strides, geo->dilations, geo->pad_l, geo->pad_r);
        if (profondeur_seule && algo == dnnl::algorithm::convolution_direct)
          if (auto pd = nommee(dnnl::convolution_forward::primitive_desc(d, attr, eng), "jit_dw")) return *pd;
        return verifiee(dnnl::convolution_forward::primitive_desc(d, attr, eng));
      };
      if (winograd_choisi(*wt, g, *geo)) {
        try {
          const auto pd = descripteur(dnnl::algorithm::convolution_winograd, tag::any, tag::any);
          prendre(pd, true);
          k->lire_en_blocs16(graphe, noeud.entrees[0], pd.src_desc());
          return k;
        } catch (const dnnl::error&) {
          // not for these post-ops or this shape: the direct kernels take it
        }
      }
      prendre(choisir([&](tag ts, tag td) { return descripteur(dnnl::algorithm::convolution_direct, ts, td); }));
    } else {
      prendre(choisir([&](tag ts, tag td) {
        const memory::desc src(src_plat.dims(), dt::f32, ts), dst(dst_plat.dims(), dt::f32, td);
        const auto d = bt ? dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                              dnnl::algorithm::deconvolution_direct, src, w_any, b_md,
                                                              dst, geo->strides, geo->dilations, geo->pad_l, geo->pad_r)
                          : dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                              dnnl::algorithm::deconvolution_direct, src, w_any, dst,
                                                              geo->strides, geo->dilations, geo->pad_l, geo->pad_r);
        return verifiee(dnnl::deconvolution_forward::primitive_desc(d, attr, eng));
      }));
    }
    return k;
  }
};

class NoyauMatMul : public NoyauDnnl {
 public:
  static std::unique_ptr<NoyauDiffere> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie, const std::vector<PostOp>& post) {
    // A third input is the bias a fusion folded in, one value per output column.
    if (noeud.entrees.size() != 2 && noeud.entrees.size() != 3) return nullptr;
    const auto& ia = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))];
    const auto& ib = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[1]))];
    const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
    if (ia.type != TypeElement::F32 || ib.type != TypeElement::F32) return nullptr;
    if (ia.forme.size() < 2 || ib.forme.size() < 2 || out.size() > 6 || produit(out) == 0 || produit(ia.forme) == 0)
      return nullptr;
    const Tenseur* biais = noeud.entrees.size() == 3 ? graphe.constante(noeud.entrees[2]) : nullptr;
    if (noeud.entrees.size() == 3 && (!biais || biais->type != TypeElement::F32 ||
                                      static_cast<std::int64_t>(biais->f.size()) != out.back()))
      return nullptr;
    // Same rank for oneDNN: leading ones; A keeps the output's batch, B may broadcast.
    Forme a = ia.forme, b = ib.forme;
    while (a.size() < out.size()) a.insert(a.begin(), 1);
    while (b.size() < out.size()) b.insert(b.begin(), 1);
    if (a.size() != out.size() || b.size() != out.size()) return nullptr;
    for (std::size_t k = 0; k + 2 < out.size(); ++k) {
      if (a[k] != out[k]) return nullptr;
      if (b[k] != out[k] && b[k] != 1) return nullptr;
    }
    const Tenseur* bt = graphe.constante(noeud.entrees[1]);
    if (biais && !bt) return nullptr;
    auto a_md = desc_plat(a), b_plat = desc_plat(b), c_md = desc_plat(out);
    memory::desc b_any(b_plat.dims(), dt::f32, tag::any);
    Forme ligne(out.size(), 1);
    ligne.back() = out.back();
    const auto biais_md = desc_plat(ligne);
    auto& eng = moteur_dnnl();
    const auto d = biais ? dnnl::matmul::desc(a_md, b_any, biais_md, c_md) : dnnl::matmul::desc(a_md, bt ? b_any : b_plat, c_md);
    const auto pd = verifiee(dnnl::matmul::primitive_desc(d, attributs(post), eng));
    auto k = std::make_unique<NoyauMatMul>();
    k->finir(pd, a_md, c_md, post);
    k->poids_plat_ = b_plat;
    if (bt)
      k->constantes_ = [k = k.get(), &graphe, noms = noeud.entrees, bt, biais, b_plat, biais_md, voulu = pd.weights_desc(),
                        biais_voulu = pd.bias_desc()] {
        k->poids_ = memoire_constante(graphe, noms[1], *bt, b_plat, voulu);
        if (biais) k->biais_ = memoire_constante(graphe, noms[2], *biais, biais_md, biais_voulu);
      };
    return k;
  }
};

class NoyauPool : public NoyauDnnl {
 public:
  static std::unique_ptr<NoyauDiffere> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie) {
    if (noeud.sorties.size() > 1 && !noeud.sorties[1].empty()) return nullptr;  // MaxPool indices
    const Forme& in = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))].forme;
    const Forme& out = graphe.infos[static_cast<std::size_t>(sortie)].forme;
    if (!rang_4(in) || !rang_4(out) || produit(in) == 0 || produit(out) == 0) return nullptr;
    dnnl::algorithm algo = dnnl::algorithm::pooling_max;
    memory::dims noyau{in[2], in[3]};
    std::optional<Geometrie> geo = Geometrie{{1, 1}, {0, 0}, {0, 0}, {0, 0}};
    if (noeud.op != "GlobalAveragePool") {
      if (ops::attr_entier(noeud, "ceil_mode", 0) != 0) return nullptr;
      auto ks = ops::attr_entiers(noeud, "kernel_shape", {});
      if (ks.size() != 2) return nullptr;
      noyau = {ks[0], ks[1]};
      geo = geometrie(noeud, in, out, noyau, false);
      if (!geo) return nullptr;
      for (auto dl : geo->dilations)
        if (dl != 0) return nullptr;
      if (noeud.op == "AveragePool")
        algo = ops::attr_entier(noeud, "count_include_pad", 0) ? dnnl::algorithm::pooling_avg_include_padding
                                                  : dnnl::algorithm::pooling_avg_exclude_padding;
    } else {
      algo = dnnl::algorithm::pooling_avg_include_padding;
    }
    auto src_plat = desc_plat(in), dst_plat = desc_plat(out);
    const bool entree_nhwc = graphe.nhwc[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))];
    memory::desc src_md(src_plat.dims(), dt::f32, entree_nhwc ? tag::acdb : tag::abcd);
    memory::desc dst_md(dst_plat.dims(), dt::f32, entree_nhwc ? tag::acdb : tag::abcd);
    auto& eng = moteur_dnnl();
    dnnl::pooling_forward::desc d(dnnl::prop_kind::forward_inference, algo, src_md, dst_md, geo->strides, noyau,
                                  geo->pad_l, geo->pad_r);
    const auto pd = verifiee(dnnl::pooling_forward::primitive_desc(d, attributs({}), eng));
    auto k = std::make_unique<NoyauPool>();
    k->finir(pd, src_plat, dst_plat, {});
    return k;
  }
};


// ConvTranspose whose kernel equals its stride (no overlap, no pad): one matrix product
// X^T [H*W, C] x W [C, M*k*k] with the bias and activations fused, channels-last. oneDNN's
// strided deconvolution is far slower on this case. Past a few output channels the product
// writes the output itself: batched over the kernel's rows a, input row i of [W, C] times
// [C, kw*M] (columns b, m) lands on output row i*kh + a, whose pixels j*kw + b follow one
// another (24 channels at 240 x 240 on one core: 3.4 ms, against 8.5 for the product and
// the spread below). With fewer, that product is too narrow: each row of the plain one is
// spread over its k*k output pixels.
class NoyauDeconvBloc : public NoyauDiffere {
 public:
  static std::unique_ptr<NoyauDiffere> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie, const std::vector<PostOp>& post) {
    if (ajoute_une_somme(post)) return nullptr;
    const auto dc = deconv_sans_recouvrement(graphe, noeud, sortie);
    if (!dc) return nullptr;
    const Tenseur* wt = dc->poids;
    const Tenseur* bt = dc->biais;
    const std::int64_t kh = dc->kh, kw = dc->kw, C = dc->c, M = dc->m;
    auto k = std::make_unique<NoyauDeconvBloc>();
    k->m_ = M, k->kh_ = kh, k->kw_ = kw, k->h_ = dc->h, k->w_ = dc->w;
    k->lit_ = graphe.nhwc[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))];
    const std::int64_t colonnes = M * kh * kw, hw = dc->h * dc->w, h = dc->h, w = dc->w;
    k->direct_ = M >= 8;
    const std::int64_t large = k->direct_ ? kw * M : colonnes;  // a product row's columns
    // X^T is the channels-last input as it is, or the channels-first one read with strides.
    memory::desc a_md, b_md, c_md, biais_md, w_plat;
    if (k->direct_) {
      a_md = memory::desc({h, 1, w, C}, dt::f32, k->lit_ ? memory::dims{w * C, w * C, C, 1} : memory::dims{w, w, 1, hw});
      b_md = memory::desc({1, kh, C, large}, dt::f32, tag::abcd);
      c_md = memory::desc({h, kh, w, large}, dt::f32, memory::dims{kh * w * large, w * large, large, 1});
      biais_md = memory::desc({1, 1, 1, large}, dt::f32, tag::abcd);
      // [C, M, kh, kw] read as [kh, C, kw, M]: the weights' columns in the order (b, m)
      w_plat = memory::desc({kh, C, kw, M}, dt::f32, memory::dims{kw, M * kh * kw, 1, kh * kw});
    } else {
      a_md = memory::desc({hw, C}, dt::f32, k->lit_ ? memory::dims{C, 1} : memory::dims{1, hw});
      b_md = memory::desc({C, colonnes}, dt::f32, tag::ab), c_md = memory::desc({hw, colonnes}, dt::f32, tag::ab);
      biais_md = memory::desc({1, colonnes}, dt::f32, tag::ab);
      w_plat = b_md;
    }
    const auto pd = verifiee(
        dnnl::matmul::primitive_desc(dnnl::matmul::desc(a_md, b_md, biais_md, c_md), attributs(post), moteur_dnnl()));
    Tenseur biais{TypeElement::F32, {1, large}, std::vector<float>(static_cast<std::size_t>(large), 0.0f), {}};
    if (bt)
      for (std::int64_t c = 0; c < large; ++c)
        biais.f[static_cast<std::size_t>(c)] = bt->f[static_cast<std::size_t>(k->direct_ ? c % M : c / (kh * kw))];
    const std::string nom_b = noeud.entrees.size() > 2 ? noeud.entrees[2] : std::string();
    k->pd_ = pd;
    k->implementation_ = pd.impl_info_str();
    k->fils_descripteur_ = omp_get_max_threads();
    // In the direct order the weights are made dense [kh, C, kw, M] and then read as the
    // product's [1, kh, C, kw*M], the same bytes.
    const memory::desc w_voulu = k->direct_ ? memory::desc(w_plat.dims(), dt::f32, tag::abcd) : pd.weights_desc();
    const std::string ordre = k->direct_ ? "direct|" : "";
    k->constantes_ = [k = k.get(), &graphe, nom_w = noeud.entrees[1], nom_b, wt, w_plat, w_voulu, ordre, biais_md,
                      biais = std::make_shared<const Tenseur>(std::move(biais)), w_produit = pd.weights_desc(),
                      b_voulu = pd.bias_desc()] {
      k->poids_ = memoire_constante(graphe, ordre + nom_w, *wt, w_plat, w_voulu);
      k->poids_produit_ = memory(w_produit, moteur_dnnl(), k->poids_->get_data_handle());
      k->biais_ = memoire_constante(graphe, "etale|" + ordre + nom_b + "|" + nom_w, *biais, biais_md, b_voulu);
    };
    k->a_md_ = a_md, k->c_md_ = c_md;
    k->brouillon_ = pd.scratchpad_desc();
    return k;
  }

  void generer() override {
    const FilsOmp fils(fils_descripteur_);
    prim_ = dnnl::matmul(*pd_);
    pd_.reset();
    constantes_();
    constantes_ = nullptr;
  }

  bool lit_nhwc() const override { return lit_; }
  bool ecrit_nhwc() const override { return true; }
  std::string implementation() const override { return implementation_; }
  bool lit_entree(std::size_t k) const override { return k == 0; }
  BesoinsBrouillon brouillons() const override {
    return {brouillon_.get_size(), 0, direct_ ? 0 : static_cast<std::size_t>(m_ * kh_ * kw_ * h_ * w_) * sizeof(float)};
  }

  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution& contexte) const override {
    auto& eng = moteur_dnnl();
    const std::int64_t kk = kh_ * kw_, colonnes = m_ * kk, hw = h_ * w_;
    float* y = sortie.f.data();
    // Otherwise the product lands in the run's kept output buffer: a fresh one would be zeroed
    // and faulted in at every run.
    float* r = direct_ ? y : reinterpret_cast<float*>(contexte.sortie_de(static_cast<std::size_t>(colonnes * hw) * sizeof(float)));
    std::unordered_map<int, memory> args{{DNNL_ARG_SRC, memory(a_md_, eng, const_cast<float*>(entrees[0]->f.data()))},
                                         {DNNL_ARG_WEIGHTS, poids_produit_},
                                         {DNNL_ARG_BIAS, *biais_},
                                         {DNNL_ARG_DST, memory(c_md_, eng, r)}};
    if (brouillon_.get_size() > 0)
      args[DNNL_ARG_SCRATCHPAD] = memory(brouillon_, eng, contexte.brouillon_de(brouillon_.get_size()));
    prim_.execute(contexte.flux(), args);
    contexte.flux().wait();
    if (direct_) return;
    // out[i*kh + a][j*kw + b][m] = r[i*w + j][(m*kh + a)*kw + b]
    const std::int64_t ow = w_ * kw_;
#pragma omp parallel for collapse(2) schedule(static)
    for (std::int64_t i = 0; i < h_; ++i)
      for (std::int64_t a = 0; a < kh_; ++a)
        for (std::int64_t j = 0; j < w_; ++j) {
          const float* ligne = r + (i * w_ + j) * colonnes + a * kw_;
          for (std::int64_t b = 0; b < kw_; ++b) {
            float* z = y + ((i * kh_ + a) * ow + j * kw_ + b) * m_;
            for (std::int64_t m = 0; m < m_; ++m) z[m] = ligne[m * kk + b];
          }
        }
  }

 private:
  std::int64_t m_ = 0, kh_ = 0, kw_ = 0, h_ = 0, w_ = 0;
  bool lit_ = false, direct_ = false;
  std::optional<dnnl::matmul::primitive_desc> pd_;
  std::string implementation_;
  int fils_descripteur_ = 1;  // as for the other kernels
  std::function<void()> constantes_;
  std::shared_ptr<const memory> poids_, biais_;
  memory poids_produit_;  // poids_ as the product reads them
  dnnl::primitive prim_;
  memory::desc a_md_, c_md_, brouillon_;
};

// Softmax along the last axis, where the flattening of older opsets and the axis of newer
// ones mean the same thing.
class NoyauSoftmax : public NoyauDnnl {
 public:
  static std::unique_ptr<NoyauDiffere> creer(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie) {
    const auto& info = graphe.infos[static_cast<std::size_t>(graphe.trouver(noeud.entrees[0]))];
    const Forme& f = info.forme;
    const auto r = static_cast<std::int64_t>(f.size());
    if (info.type != TypeElement::F32 || r < 1 || r > 6 || produit(f) == 0 ||
        graphe.infos[static_cast<std::size_t>(sortie)].forme != f)
      return nullptr;
    std::int64_t axe = ops::attr_entier(noeud, "axis", graphe.opset < 13 ? 1 : -1);
    if (axe < 0) axe += r;
    if (axe != r - 1) return nullptr;
    auto md = desc_plat(f);
    dnnl::softmax_forward::desc d(dnnl::prop_kind::forward_inference, md, static_cast<int>(axe));
    const auto pd = verifiee(dnnl::softmax_forward::primitive_desc(d, attributs({}), moteur_dnnl()));
    auto k = std::make_unique<NoyauSoftmax>();
    k->finir(pd, md, md, {});
    return k;
  }
  // oneDNN's softmax reads each row whole before it writes it: a line's scores, megabytes,
  // take the memory of the values they come from.
  bool sur_place() const override { return src_.direct() && dst_.direct(); }
};

}  // namespace

bool ajoute_une_somme(const std::vector<PostOp>& post) {
  return std::any_of(post.begin(), post.end(), [](const PostOp& p) { return p.genre == PostOp::Genre::Somme; });
}

std::vector<PostOp> post_ops_reunies(const std::vector<PostOp>& post) {
  // Consecutive linear steps make one: a2 * (a1 * x + b1) + b2.
  std::vector<PostOp> suite;
  for (const auto& p : post) {
    if (p.genre == PostOp::Genre::Lineaire && !suite.empty() && suite.back().genre == PostOp::Genre::Lineaire) {
      auto& q = suite.back();
      q = {PostOp::Genre::Lineaire, p.alpha * q.alpha, p.alpha * q.beta + p.beta};
    } else {
      suite.push_back(p);
    }
  }
  return suite;
}

std::optional<Geometrie> geometrie(const Noeud& noeud, const Forme& in, const Forme& out, const memory::dims& noyau,
                                   bool transpose) {
  const std::size_t sp = noyau.size();
  auto s = ops::attr_entiers(noeud, "strides", std::vector<std::int64_t>(sp, 1));
  auto d = ops::attr_entiers(noeud, "dilations", std::vector<std::int64_t>(sp, 1));
  auto p = ops::attr_entiers(noeud, "pads", std::vector<std::int64_t>(2 * sp, 0));
  if (s.size() != sp || d.size() != sp || p.size() != 2 * sp) return std::nullopt;
  Geometrie g;
  const std::string ap = ops::attr_texte(noeud, "auto_pad", "");
  for (std::size_t k = 0; k < sp; ++k) {
    g.strides.push_back(s[k]);
    g.dilations.push_back(d[k] - 1);
    const std::int64_t etendue = (noyau[k] - 1) * d[k] + 1;
    std::int64_t pl = p[k], pr = p[k + sp];
    if (ap == "SAME_UPPER" || ap == "SAME_LOWER") {
      const std::int64_t total = transpose ? 0 : std::max<std::int64_t>(0, (out[k + 2] - 1) * s[k] + etendue - in[k + 2]);
      if (transpose) return std::nullopt;
      pl = ap == "SAME_UPPER" ? total / 2 : total - total / 2;
      pr = total - pl;
    } else if (ap == "VALID") {
      pl = pr = 0;
    } else if (!ap.empty() && ap != "NOTSET") {
      return std::nullopt;
    }
    if (!transpose) {
      // oneDNN wants the right pad that yields exactly the inferred output
      pr = (out[k + 2] - 1) * s[k] + etendue - in[k + 2] - pl;
      if (pr < 0 && (in[k + 2] + pl + pr - etendue) / s[k] + 1 != out[k + 2]) return std::nullopt;
    } else {
      pr = (in[k + 2] - 1) * s[k] + etendue - out[k + 2] - pl;  // output_padding enters here
    }
    g.pad_l.push_back(pl);
    g.pad_r.push_back(pr);
  }
  return g;
}

namespace {

std::unique_ptr<NoyauDiffere> choisir_noyau(const GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                            const std::vector<PostOp>& post) {
  try {
    if (noeud.op == "Conv") return NoyauConv::creer(graphe, noeud, sortie, post, false);
    if (noeud.op == "ConvTranspose") {
      for (auto v : ops::attr_entiers(noeud, "output_shape", {}))
        if (v) return nullptr;  // let the plain loops resolve it
      if (auto k = NoyauDeconvBloc::creer(graphe, noeud, sortie, post)) return k;
      return NoyauConv::creer(graphe, noeud, sortie, post, true);
    }
    if (noeud.op == "MatMul") return NoyauMatMul::creer(graphe, noeud, sortie, post);
    if (noeud.op == "Softmax" && post.empty()) return NoyauSoftmax::creer(graphe, noeud, sortie);
    if (post.empty() && (noeud.op == "AveragePool" || noeud.op == "MaxPool" || noeud.op == "GlobalAveragePool"))
      return NoyauPool::creer(graphe, noeud, sortie);
  } catch (const dnnl::error&) {
    // oneDNN has no implementation for this case: the plain loops take it
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<const Noyau> creer_noyau(GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                         const std::vector<PostOp>& post) {
  // A global mean small enough for one thread takes our loop in every plan: a team's start
  // and end cost more than its sum.
  if (graphe.sans_code_genere || noeud.op == "GlobalAveragePool")
    if (auto k = creer_noyau_sans_generation(graphe, noeud, sortie, post)) return k;
  auto k = choisir_noyau(graphe, noeud, sortie, post);
  if (k) graphe.a_generer.push_back([p = k.get()] { p->generer(); });
  return k;
}

Resultat<void> generer_noyaux(GrapheEnPreparation& graphe, int fils) {
  auto& travaux = graphe.a_generer;
  const auto n = static_cast<std::int64_t>(travaux.size());
  std::vector<std::string> erreurs(travaux.size());
  // Largest kernels are not known in advance: hand them out one at a time.
#pragma omp parallel for schedule(dynamic, 1) num_threads(fils)
  for (std::int64_t i = 0; i < n; ++i) {
    auto& e = erreurs[static_cast<std::size_t>(i)];
    try {
      travaux[static_cast<std::size_t>(i)]();
    } catch (const std::exception& x) {  // dnnl::error among them
      e = x.what();
    } catch (...) {
      e = "unknown error";
    }
  }
  travaux.clear();
  for (const auto& e : erreurs)
    if (!e.empty()) return echec("oneDNN could not make a kernel: " + e);
  return {};
}

}  // namespace vartel::onnx
