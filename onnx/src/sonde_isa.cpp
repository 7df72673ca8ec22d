// oneDNN picks the widest instruction set the machine has. Its AVX-512 kernels are checked
// once per process, the first time a kernel is chosen, on small cases of the kinds the OCR
// models hold (dense, pointwise with a residual sum, depthwise, the first layer's three
// channels, a matrix product with its bias), made on one thread and then on four as plans
// are, against direct loops. When one of them differs, or fails to build, every later choice
// takes the next implementation oneDNN offers without them. oneDNN's Winograd convolutions round
// otherwise than a direct sum: they are checked apart, on the dense 3x3 kinds, and a failed
// check leaves those convolutions direct. Each verdict can be kept between processes, under a
// key of what it holds for, in the caller's store (`definir_memoire_verdict_isa`).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "noyaux.h"
#include "vartel/onnx/modele.h"
#include "vartel/plateforme/coeurs.h"
#include "vartel/plateforme/processus.h"

namespace vartel::onnx {

namespace {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

std::vector<float> valeurs(std::size_t n, unsigned graine) {
  std::mt19937 g(graine);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = u(g);
  return v;
}

bool conforme(const std::vector<float>& obtenu, const std::vector<float>& attendu, double ecart_max = kEcartNoyaux) {
  double ecart = 0, echelle = 1;
  for (std::size_t k = 0; k < attendu.size(); ++k) {
    if (!std::isfinite(obtenu[k])) return false;
    ecart = std::max(ecart, static_cast<double>(std::fabs(obtenu[k] - attendu[k])));
    echelle = std::max(echelle, static_cast<double>(std::fabs(attendu[k])));
  }
  return ecart / echelle <= ecart_max;
}

float hardswish(float x) { return x * std::min(std::max(x + 3.0f, 0.0f), 6.0f) / 6.0f; }

class Fils {
 public:
  explicit Fils(int n) : avant_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~Fils() { omp_set_num_threads(avant_); }
  Fils(const Fils&) = delete;
  Fils& operator=(const Fils&) = delete;

 private:
  int avant_;
};

// Runs a primitive on row-major weights, reordered to the layout it chose; scratch given.
template <class PD>
void executer(const PD& pd, float* x, float* biais, float* y, const memory::desc& poids_plat, float* poids) {
  auto& eng = moteur_dnnl();
  dnnl::stream s(eng);
  memory w_plat(poids_plat, eng, poids), w(pd.weights_desc(), eng);
  dnnl::reorder(w_plat, w).execute(s, w_plat, w);
  std::vector<std::uint8_t> brouillon(pd.scratchpad_desc().get_size() + 64);
  dnnl::primitive(pd).execute(s, {{DNNL_ARG_SRC, memory(pd.src_desc(), eng, x)},
                                  {DNNL_ARG_WEIGHTS, w},
                                  {DNNL_ARG_BIAS, memory(pd.bias_desc(), eng, biais)},
                                  {DNNL_ARG_DST, memory(pd.dst_desc(), eng, y)},
                                  {DNNL_ARG_SCRATCHPAD, memory(pd.scratchpad_desc(), eng, brouillon.data())}});
  s.wait();
}

dnnl::primitive_attr attributs(const dnnl::post_ops& po) {
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  attr.set_post_ops(po);
  return attr;
}

struct Convolution {
  int c, m, groupes, k, pas, h, w;
  enum class Apres { Hardswish, Relu, SommeRelu } apres;  // SommeRelu: a residual sum and Relu after it
};

// Channels-last, as the runner asks for its direct convolutions; Winograd's in the layout it
// chooses, reordered from and to channels-last as its kernel does.
bool convolution_conforme(const Convolution& v, int fils, dnnl::algorithm algo = dnnl::algorithm::convolution_direct,
                          double ecart_max = kEcartNoyaux) {
  const Fils garde(fils);
  const int pad = v.k / 2, oh = (v.h + 2 * pad - v.k) / v.pas + 1, ow = (v.w + 2 * pad - v.k) / v.pas + 1;
  const int cg = v.c / v.groupes, mg = v.m / v.groupes;
  auto x = valeurs(static_cast<std::size_t>(v.c * v.h * v.w), 1);
  auto w = valeurs(static_cast<std::size_t>(v.m * cg * v.k * v.k), 2);
  auto b = valeurs(static_cast<std::size_t>(v.m), 3);
  auto y = valeurs(static_cast<std::size_t>(v.m * oh * ow), 4);  // the addend, where there is one
  // Sums in double, a pixel's output channels side by side: the weights laid [kh, kw, C/g, M]
  // make the innermost loop contiguous (it vectorizes; the check runs during a first plan).
  std::vector<double> wt(w.size());
  for (int o = 0; o < v.m; ++o)
    for (int ci = 0; ci < cg; ++ci)
      for (int a = 0; a < v.k; ++a)
        for (int e = 0; e < v.k; ++e)
          wt[static_cast<std::size_t>(((a * v.k + e) * cg + ci) * v.m + o)] =
              w[static_cast<std::size_t>(((o * cg + ci) * v.k + a) * v.k + e)];
  std::vector<float> attendu(y.size());
  std::vector<double> sommes(static_cast<std::size_t>(v.m));
  for (int i = 0; i < oh; ++i)
    for (int j = 0; j < ow; ++j) {
      for (int o = 0; o < v.m; ++o) sommes[static_cast<std::size_t>(o)] = b[static_cast<std::size_t>(o)];
      for (int a = 0; a < v.k; ++a)
        for (int e = 0; e < v.k; ++e) {
          const int yi = i * v.pas - pad + a, xj = j * v.pas - pad + e;
          if (yi < 0 || yi >= v.h || xj < 0 || xj >= v.w) continue;
          for (int g = 0; g < v.groupes; ++g)
            for (int ci = 0; ci < cg; ++ci) {
              const double xv = x[static_cast<std::size_t>((yi * v.w + xj) * v.c + g * cg + ci)];
              const double* wo = wt.data() + ((a * v.k + e) * cg + ci) * v.m + g * mg;
              double* so = sommes.data() + g * mg;
              for (int o = 0; o < mg; ++o) so[o] += xv * wo[o];
            }
        }
      for (int o = 0; o < v.m; ++o) {
        const auto k = static_cast<std::size_t>((i * ow + j) * v.m + o);
        const float r = static_cast<float>(sommes[static_cast<std::size_t>(o)]);
        attendu[k] = v.apres == Convolution::Apres::SommeRelu ? std::max(r + y[k], 0.0f)
                     : v.apres == Convolution::Apres::Relu    ? std::max(r, 0.0f)
                                                              : hardswish(r);
      }
    }
  const memory::dims wdims = v.groupes == 1 ? memory::dims{v.m, v.c, v.k, v.k}
                                            : memory::dims{v.groupes, mg, cg, v.k, v.k};
  const memory::desc src({1, v.c, v.h, v.w}, dt::f32, tag::acdb), dst({1, v.m, oh, ow}, dt::f32, tag::acdb);
  const memory::desc w_plat(wdims, dt::f32, v.groupes == 1 ? tag::oihw : tag::goihw), w_any(wdims, dt::f32, tag::any);
  const memory::desc b_md({v.m}, dt::f32, tag::x);
  dnnl::post_ops po;
  const bool somme = v.apres == Convolution::Apres::SommeRelu;
  if (somme) po.append_sum(1.0f);
  po.append_eltwise(1.0f, v.apres == Convolution::Apres::Hardswish ? dnnl::algorithm::eltwise_hardswish
                                                                  : dnnl::algorithm::eltwise_relu,
                    0.0f, 0.0f);
  const bool direct = algo == dnnl::algorithm::convolution_direct;
  const memory::desc src_any({1, v.c, v.h, v.w}, dt::f32, tag::any), dst_any({1, v.m, oh, ow}, dt::f32, tag::any);
  const dnnl::convolution_forward::desc d(dnnl::prop_kind::forward_inference, algo, direct ? src : src_any, w_any, b_md,
                                          direct ? dst : dst_any, {v.pas, v.pas}, {0, 0}, {pad, pad}, {pad, pad});
  const dnnl::convolution_forward::primitive_desc pd(d, attributs(po), moteur_dnnl());
  if (!somme) std::fill(y.begin(), y.end(), 0.0f);
  if (direct) {
    executer(pd, x.data(), b.data(), y.data(), w_plat, w.data());
    return conforme(y, attendu, ecart_max);
  }
  auto& eng = moteur_dnnl();
  dnnl::stream s(eng);
  memory x_nhwc(src, eng, x.data()), y_nhwc(dst, eng, y.data()), xb(pd.src_desc(), eng), yb(pd.dst_desc(), eng);
  dnnl::reorder(x_nhwc, xb).execute(s, x_nhwc, xb);
  dnnl::reorder(y_nhwc, yb).execute(s, y_nhwc, yb);
  s.wait();
  executer(pd, static_cast<float*>(xb.get_data_handle()), b.data(), static_cast<float*>(yb.get_data_handle()), w_plat,
           w.data());
  dnnl::reorder(yb, y_nhwc).execute(s, yb, y_nhwc);
  s.wait();
  return conforme(y, attendu, ecart_max);
}

// A line's last layer: [T, K] x [K, N] with its bias, through the primitive.
bool produit_conforme(int fils) {
  const Fils garde(fils);
  constexpr int T = 40, K = 96, N = 120;
  auto a = valeurs(T * K, 5), b = valeurs(K * N, 6), biais = valeurs(N, 7);
  std::vector<float> attendu(T * N);
  for (int t = 0; t < T; ++t)
    for (int n = 0; n < N; ++n) {
      double s = 0;
      for (int k = 0; k < K; ++k) s += static_cast<double>(a[t * K + k]) * b[k * N + n];
      attendu[static_cast<std::size_t>(t * N + n)] = static_cast<float>(s + biais[static_cast<std::size_t>(n)]);
    }
  std::vector<float> c(T * N, 0.0f);
  const memory::desc a_md({T, K}, dt::f32, tag::ab), b_plat({K, N}, dt::f32, tag::ab), b_any({K, N}, dt::f32, tag::any);
  const memory::desc biais_md({1, N}, dt::f32, tag::ab), c_md({T, N}, dt::f32, tag::ab);
  const dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(a_md, b_any, biais_md, c_md), attributs({}), moteur_dnnl());
  executer(pd, a.data(), biais.data(), c.data(), b_plat, b.data());
  return conforme(c, attendu);
}

constexpr auto H = Convolution::Apres::Hardswish, R = Convolution::Apres::Relu, S = Convolution::Apres::SommeRelu;

}  // namespace

bool sonder_avx512() {
  if (dnnl::get_effective_cpu_isa() < dnnl::cpu_isa::avx512_core) return true;  // nothing to check
  const Convolution cas[] = {
      {16, 32, 1, 3, 1, 12, 20, H},    // dense 3x3
      {32, 48, 1, 1, 1, 6, 40, S},     // pointwise, residual sum
      {32, 32, 32, 3, 2, 12, 20, H},   // depthwise, stride 2
      {48, 48, 48, 5, 1, 6, 20, S},    // depthwise 5x5
      {3, 16, 1, 3, 2, 24, 40, H},     // first layer
  };
  try {
    for (const auto& c : cas)
      if (!convolution_conforme(c, 1)) return false;
    if (!produit_conforme(1)) return false;
    // Made again on four threads: there its brgemm kernels once failed to build. Two cases
    // only, the check runs while a reading's first plan is prepared.
    for (std::size_t k = 0; k < 2; ++k)
      if (!convolution_conforme(cas[k], 4)) return false;
  } catch (const std::exception&) {  // dnnl::error among them: a kernel that did not build
    return false;
  }
  return true;
}

namespace {

std::mutex g_verrou_memoire;
MemoireVerdictIsa g_memoire;

// Empty when the program's build is unknown: a verdict kept then could outlive its code. What
// follows the check's name is the same for every check: read once per process.
std::string cle_verdict(std::string_view sujet) {
  static const std::string commun = [] {
    const std::string programme = plateforme::identite_programme();
    if (programme.empty()) return std::string();
    const dnnl_version_t* v = dnnl_version();
    return "\nprogramme " + programme + "\ndnnl " + std::to_string(v->major) + "." + std::to_string(v->minor) + "." +
           std::to_string(v->patch) + " " + v->hash + " " + std::to_string(v->cpu_runtime) + "\nisa " +
           std::to_string(static_cast<int>(dnnl::get_effective_cpu_isa())) + "\n" + plateforme::identite_processeur();
  }();
  return commun.empty() ? std::string() : "verdict " + std::string(sujet) + " 1" + commun;
}

// `sujet` names the check ("avx512", "winograd"): one verdict each in the store.
template <class Sonde>
bool verdict_garde_ou_sonde(std::string_view sujet, Sonde sonder) {
  if (dnnl::get_effective_cpu_isa() < dnnl::cpu_isa::avx512_core) return true;  // nothing to check
  MemoireVerdictIsa memoire;
  {
    std::lock_guard<std::mutex> l(g_verrou_memoire);
    memoire = g_memoire;
  }
  // A store that fails is only time lost: the check is made, and kept if it can be.
  std::string cle;
  try {
    if (memoire.lire || memoire.garder) cle = cle_verdict(sujet);
    if (!cle.empty() && memoire.lire)
      if (const auto v = memoire.lire(sujet, cle)) return *v;
  } catch (...) {
  }
  const bool conforme = sonder();
  try {
    if (!cle.empty() && memoire.garder) memoire.garder(sujet, cle, conforme);
  } catch (...) {
  }
  return conforme;
}

}  // namespace

void definir_memoire_verdict_isa(MemoireVerdictIsa memoire) {
  std::lock_guard<std::mutex> l(g_verrou_memoire);
  g_memoire = std::move(memoire);
}

bool sonder_winograd(double ecart_max) {
  // Both of oneDNN's kinds: the larger tiles (F(4x4, 3x3), which it takes here) and the
  // smaller ones it keeps for small images (here, with a residual sum). The larger again on
  // four threads.
  const Convolution cas[] = {
      {16, 96, 1, 3, 1, 16, 16, R},
      {32, 48, 1, 3, 1, 12, 20, S},
  };
  const auto algo = dnnl::algorithm::convolution_winograd;
  try {
    return convolution_conforme(cas[0], 1, algo, ecart_max) && convolution_conforme(cas[1], 1, algo, ecart_max) &&
           convolution_conforme(cas[0], 4, algo, ecart_max);
  } catch (const std::exception&) {  // no such kernel on this machine, or one that did not build
    return false;
  }
}

bool winograd_verifie() {
  static const bool conforme = avx512_verifie() && verdict_garde_ou_sonde("winograd", [] { return sonder_winograd(); });
  return conforme;
}

bool avx512_verifie() {
  static const bool conforme = verdict_garde_ou_sonde("avx512", [] { return sonder_avx512(); });
  return conforme;
}

bool implementation_ecartee(std::string_view info, bool avx512_sur) {
  return !avx512_sur && (info.find("avx512") != std::string_view::npos || info.find("gemm") != std::string_view::npos);
}

}  // namespace vartel::onnx
