// What one core can do, beside what the recognition model's 1x1 convolutions get:
//   bench_onnx_pic [THREADS]
// 1. f32 FMA throughput of this core, 512-bit and 256-bit vectors, independent accumulators
//    (the ceiling of any f32 convolution kernel);
// 2. each 1x1 convolution of the recognition model at 1x3x48x320, channels-last with the
//    model's fused activation, on every oneDNN implementation offered for it and as a matrix
//    product [H*W, Cin] x [Cin, Cout]: GFLOPS and share of the 512-bit peak;
// 3. its depthwise convolutions the same way, with the bytes they move.
// Sections: FMA peak · convolution shapes · oneDNN timings · main.
#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <oneapi/dnnl/dnnl.hpp>

using horloge = std::chrono::steady_clock;

namespace {

double secondes_depuis(horloge::time_point t0) { return std::chrono::duration<double>(horloge::now() - t0).count(); }

// ---- FMA peak

// 12 independent chains hide the FMA latency (4 cycles on two pipes: 8 needed at least).
// The empty asm keeps the compiler from folding the chains.
#define VARTEL_BOUCLE_FMA(V, FMA, REMPLIR, LARGEUR)                                                   \
  constexpr long tours = 20'000'000;                                                                 \
  V a = REMPLIR(1.0000001f), b = REMPLIR(0.9999999f);                                                \
  V c0 = REMPLIR(0), c1 = c0, c2 = c0, c3 = c0, c4 = c0, c5 = c0, c6 = c0, c7 = c0, c8 = c0, c9 = c0, \
    c10 = c0, c11 = c0;                                                                              \
  const auto t0 = horloge::now();                                                                    \
  for (long k = 0; k < tours; ++k) {                                                                 \
    c0 = FMA(a, b, c0), c1 = FMA(a, b, c1), c2 = FMA(a, b, c2), c3 = FMA(a, b, c3);                  \
    c4 = FMA(a, b, c4), c5 = FMA(a, b, c5), c6 = FMA(a, b, c6), c7 = FMA(a, b, c7);                  \
    c8 = FMA(a, b, c8), c9 = FMA(a, b, c9), c10 = FMA(a, b, c10), c11 = FMA(a, b, c11);              \
    __asm__ volatile("" : "+v"(c0), "+v"(c1), "+v"(c2), "+v"(c3), "+v"(c4), "+v"(c5));              \
    __asm__ volatile("" : "+v"(c6), "+v"(c7), "+v"(c8), "+v"(c9), "+v"(c10), "+v"(c11));            \
  }                                                                                                  \
  const double s = secondes_depuis(t0);                                                              \
  alignas(64) float tampon[16];                                                                      \
  std::memcpy(tampon, &c0, sizeof(V));                                                               \
  puits_fma = tampon[0];                                                                             \
  return 2.0 * LARGEUR * 12.0 * static_cast<double>(tours) / s / 1e9;

volatile float puits_fma = 0;

__attribute__((target("avx512f"))) double pic_512() { VARTEL_BOUCLE_FMA(__m512, _mm512_fmadd_ps, _mm512_set1_ps, 16) }
__attribute__((target("avx2,fma"))) double pic_256() { VARTEL_BOUCLE_FMA(__m256, _mm256_fmadd_ps, _mm256_set1_ps, 8) }

// Best of a few tries: the machine is shared.
template <class F>
double meilleur(F f) {
  double b = 0;
  for (int k = 0; k < 5; ++k) b = std::max(b, f());
  return b;
}

// ---- convolution shapes

struct Forme1x1 {
  int cin, cout, h, w, fois;  // fois: how many of them one run holds
};

// The recognition model's 1x1 convolutions at 1x3x48x320 (channels, output height and width),
// in the order a run meets them; the squeeze-and-excite ones on one pixel left out.
const std::vector<Forme1x1> kFormes = {
    {16, 32, 24, 160, 1},   {32, 64, 24, 160, 1},   {64, 64, 24, 160, 1},  {64, 128, 12, 160, 1},
    {128, 128, 12, 160, 1}, {128, 240, 12, 80, 1},  {240, 240, 12, 80, 4}, {240, 480, 6, 80, 1},
    {480, 480, 6, 80, 1},   {480, 480, 3, 80, 2},   {120, 480, 1, 40, 2},  {60, 120, 1, 40, 2},
};

// Its depthwise convolutions (input channels, height and width, kernel side, strides), padded
// to keep the size at stride 1.
struct FormeProfondeur {
  int c, h, w, k, sh, sw, fois;
};
const std::vector<FormeProfondeur> kProfondeur = {
    {16, 24, 160, 3, 1, 1, 1},  {32, 24, 160, 3, 1, 1, 1}, {64, 24, 160, 3, 1, 1, 1}, {64, 24, 160, 3, 2, 1, 1},
    {128, 12, 160, 3, 1, 1, 1}, {128, 12, 160, 3, 1, 2, 1}, {240, 12, 80, 5, 1, 1, 4}, {240, 12, 80, 5, 2, 1, 1},
    {480, 6, 80, 5, 1, 1, 1},   {480, 6, 80, 5, 2, 1, 1},   {480, 3, 80, 5, 1, 1, 1},
};

// ---- oneDNN timings

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

dnnl::primitive_attr attributs() {
  dnnl::primitive_attr a;
  dnnl::post_ops po;
  po.append_eltwise(1.0f, dnnl::algorithm::eltwise_hardswish, 0.0f, 0.0f);
  po.append_eltwise(1.0f, dnnl::algorithm::eltwise_linear, 0.9f, 0.1f);
  a.set_post_ops(po);
  return a;
}

// Median of the runs' times, in seconds, after a warm-up.
double mediane_execution(dnnl::engine& eng, dnnl::stream& s, const dnnl::primitive_desc& pd, const memory::desc& src_md,
                         const memory::desc& dst_md) {
  memory src(src_md, eng), dst(dst_md, eng), wei(pd.weights_desc(), eng), bia(pd.query_md(dnnl::query::weights_md, 1), eng);
  for (auto* m : {&src, &wei, &bia}) {
    auto* p = static_cast<float*>(m->get_data_handle());
    for (std::size_t k = 0; k < m->get_desc().get_size() / sizeof(float); ++k) p[k] = 0.001f * static_cast<float>(k % 97);
  }
  dnnl::primitive prim(pd);
  std::unordered_map<int, memory> args{{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, wei}, {DNNL_ARG_BIAS, bia}, {DNNL_ARG_DST, dst}};
  prim.execute(s, args);
  s.wait();
  std::vector<double> t;
  for (int k = 0; k < 41; ++k) {
    const auto t0 = horloge::now();
    prim.execute(s, args);
    s.wait();
    t.push_back(secondes_depuis(t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct Mesure {
  std::string impl;
  double s = 0;
};

// Every implementation oneDNN offers for the descriptor but its reference loops, in its order.
template <class PD>
std::vector<Mesure> chaque_implementation(dnnl::engine& eng, dnnl::stream& s, PD pd, const char* genre,
                                          const memory::desc& src, const memory::desc& dst) {
  std::vector<Mesure> r;
  do {
    const std::string impl = pd.impl_info_str();
    if (impl.rfind("ref", 0) == 0) continue;
    r.push_back({genre + impl, mediane_execution(eng, s, pd, src, dst)});
  } while (pd.next_impl());
  return r;
}

std::vector<Mesure> mesurer_conv(dnnl::engine& eng, dnnl::stream& s, const Forme1x1& f) {
  const memory::desc src({1, f.cin, f.h, f.w}, dt::f32, tag::acdb), dst({1, f.cout, f.h, f.w}, dt::f32, tag::acdb);
  const memory::desc wei({f.cout, f.cin, 1, 1}, dt::f32, tag::any), bia({f.cout}, dt::f32, tag::x);
  dnnl::convolution_forward::desc d(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, src, wei,
                                    bia, dst, {1, 1}, {0, 0}, {0, 0});
  return chaque_implementation(eng, s, dnnl::convolution_forward::primitive_desc(d, attributs(), eng), "conv ", src, dst);
}

std::vector<Mesure> mesurer_matmul(dnnl::engine& eng, dnnl::stream& s, const Forme1x1& f) {
  const memory::dim m = static_cast<memory::dim>(f.h) * f.w;
  const memory::desc a({m, f.cin}, dt::f32, tag::ab), c({m, f.cout}, dt::f32, tag::ab);
  const memory::desc b({f.cin, f.cout}, dt::f32, tag::any), bia({1, f.cout}, dt::f32, tag::ab);
  return chaque_implementation(eng, s, dnnl::matmul::primitive_desc(dnnl::matmul::desc(a, b, bia, c), attributs(), eng),
                               "matmul ", a, c);
}

std::vector<Mesure> mesurer_profondeur(dnnl::engine& eng, dnnl::stream& s, const FormeProfondeur& f, int& oh, int& ow) {
  const int p = f.k / 2;
  oh = (f.h + 2 * p - f.k) / f.sh + 1, ow = (f.w + 2 * p - f.k) / f.sw + 1;
  const memory::desc src({1, f.c, f.h, f.w}, dt::f32, tag::acdb), dst({1, f.c, oh, ow}, dt::f32, tag::acdb);
  const memory::desc wei({f.c, 1, 1, f.k, f.k}, dt::f32, tag::any), bia({f.c}, dt::f32, tag::x);
  dnnl::convolution_forward::desc d(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, src, wei,
                                    bia, dst, {f.sh, f.sw}, {p, p}, {p, p});
  return chaque_implementation(eng, s, dnnl::convolution_forward::primitive_desc(d, attributs(), eng), "conv ", src, dst);
}

// Depthwise convolutions read and write more than they compute: GB/s beside GFLOPS.
void profondeurs(dnnl::engine& eng, dnnl::stream& s) {
  std::printf("depthwise convolutions:\n%-26s %7s  %-34s %8s %7s %6s\n", "C HxW kxk /stride (count)", "MFLOP",
              "implementation", "ms", "GFLOPS", "GB/s");
  double s_choisi = 0, s_meilleur = 0;
  for (const auto& f : kProfondeur) {
    int oh = 0, ow = 0;
    const auto mesures = mesurer_profondeur(eng, s, f, oh, ow);
    const double flop = 2.0 * f.c * f.k * f.k * oh * ow, octets = 4.0 * f.c * (f.h * f.w + oh * ow);
    char titre[64];
    std::snprintf(titre, sizeof titre, "%d %dx%d %dx%d /%dx%d (%d)", f.c, f.h, f.w, f.k, f.k, f.sh, f.sw, f.fois);
    double best = 1e9;
    for (const auto& m : mesures) {
      best = std::min(best, m.s);
      std::printf("%-26s %7.1f  %-34s %8.3f %7.1f %6.1f\n", titre, flop / 1e6, m.impl.c_str(), m.s * 1e3,
                  flop / m.s / 1e9, octets / m.s / 1e9);
      titre[0] = 0;
    }
    s_choisi += (mesures.empty() ? 0 : mesures.front().s) * f.fois;
    s_meilleur += best * f.fois;
  }
  std::printf("all of them: first implementation %.2f ms, best of each %.2f ms\n", s_choisi * 1e3, s_meilleur * 1e3);
}

}  // namespace

// ---- main

int main(int argc, char** argv) {
  const int fils = argc > 1 ? std::atoi(argv[1]) : 1;
  const bool avx512 = __builtin_cpu_supports("avx512f");
  const double p256 = meilleur(pic_256), p512 = avx512 ? meilleur(pic_512) : 0;
  std::printf("FMA peak, one core, f32: 256-bit %.1f GFLOPS, 512-bit %.1f GFLOPS\n", p256, p512);
  const double pic = std::max(p256, p512) * fils;
  omp_set_num_threads(fils);
  dnnl::engine eng(dnnl::engine::kind::cpu, 0);
  dnnl::stream s(eng);
  std::printf("recognition 1x1 convolutions at 1x3x48x320, %d thread%s (peak %.1f GFLOPS):\n", fils, fils > 1 ? "s" : "",
              pic);
  std::printf("%-22s %7s  %-34s %8s %7s %6s\n", "Cin>Cout HxW (count)", "MFLOP", "implementation", "ms", "GFLOPS",
              "peak");
  double flop_total = 0, s_choisi = 0, s_meilleur = 0;
  for (const auto& f : kFormes) {
    const double flop = 2.0 * f.cin * f.cout * f.h * f.w;
    auto mesures = mesurer_conv(eng, s, f);
    const double choisi = mesures.empty() ? 0 : mesures.front().s;  // the runner takes oneDNN's first
    auto mm = mesurer_matmul(eng, s, f);
    mesures.insert(mesures.end(), mm.begin(), mm.end());
    double best = 1e9;
    char titre[64];
    std::snprintf(titre, sizeof titre, "%d>%d %dx%d (%d)", f.cin, f.cout, f.h, f.w, f.fois);
    for (const auto& m : mesures) {
      best = std::min(best, m.s);
      std::printf("%-22s %7.1f  %-34s %8.3f %7.1f %5.0f%%\n", titre, flop / 1e6, m.impl.c_str(), m.s * 1e3,
                  flop / m.s / 1e9, 100.0 * flop / m.s / 1e9 / pic);
      titre[0] = 0;
    }
    flop_total += flop * f.fois;
    s_choisi += choisi * f.fois;
    s_meilleur += best * f.fois;
  }
  std::printf("all of them: %.3f GFLOP; first implementation %.2f ms (%.1f GFLOPS), best of each %.2f ms, at peak %.2f ms\n",
              flop_total / 1e9, s_choisi * 1e3, flop_total / s_choisi / 1e9, s_meilleur * 1e3, flop_total / pic / 1e6);
  profondeurs(eng, s);
  return 0;
}
