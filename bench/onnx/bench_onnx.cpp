// Model runner timings: load, plan preparation, and median run time on 1 and 4 threads, beside
// the plain loops (one run: they are the yardstick, not a contender), and the ratio to ONNX
// Runtime's reference figures where there is one. `bench_onnx ecart [SHAPE]`: how far the
// fast plans lie from the plain loops on the real models.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vartel/ocr/modeles.h"
#include "vartel/onnx/modele.h"

using namespace vartel::onnx;
using horloge = std::chrono::steady_clock;

namespace {

double ms_depuis(horloge::time_point t0) {
  return std::chrono::duration<double, std::milli>(horloge::now() - t0).count();
}

struct Cas {
  const char* nom;
  std::span<const std::uint8_t> octets;
  Forme forme;
  // ONNX Runtime 1.31 on one thread, same model and input, on this kind of machine (it is not
  // run here); 0: no figure.
  double reference_ms = 0;
};

// Plans of a page's worth of recognition widths, as a cold reading prepares them: wall and
// process CPU time, with one thread and with the pool.
int preparations() {
  auto m = charger_modele(vartel::ocr::modele_reconnaissance());
  if (!m) return 1;
  int decalage = 0;
  for (bool sans_code_genere : {false, true}) {
    OptionsPlan options;
    options.sans_code_genere = sans_code_genere;
    for (int fils : {1, 4}) {
      definir_nombre_fils(fils);
      auto t0 = horloge::now();
      const std::clock_t c0 = std::clock();
      // Other widths each time: oneDNN keeps the kernels it generated for a shape.
      decalage += 4;
      for (std::int64_t w : {368, 500, 572, 612, 640, 700, 736, 800, 864}) {
        if (!preparer_plan(*m, Forme{1, 3, 48, w + decalage}, options)) return 1;
      }
      std::printf("9 recognition plans, %s, pool of %d: %.1f ms (CPU time %.1f ms)\n",
                  sans_code_genere ? "without generated code" : "oneDNN kernels", fils, ms_depuis(t0),
                  1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
    }
  }
  return 0;
}

// The fast plans of the real models on 1 and 4 threads against the plain loops, on one
// random input: max abs difference over the output's largest magnitude (at least 1), as the
// runner's tests measure it. The plain loops take seconds to minutes at these shapes.
int ecarts(const std::string& filtre) {
  struct CasEcart {
    const char* nom;
    std::span<const std::uint8_t> octets;
    Forme forme;
  };
  const CasEcart cas[] = {{"detection 1x3x960x960", vartel::ocr::modele_detection(), {1, 3, 960, 960}},
                        {"detection 1x3x544x960", vartel::ocr::modele_detection(), {1, 3, 544, 960}},
                        {"recognition 1x3x48x320", vartel::ocr::modele_reconnaissance(), {1, 3, 48, 320}}};
  for (const auto& c : cas) {
    if (std::string(c.nom).find(filtre) == std::string::npos) continue;
    auto m = charger_modele(c.octets);
    if (!m) return 1;
    Tenseur x;
    x.forme = c.forme;
    x.f.assign(static_cast<std::size_t>(produit(c.forme)), 0.0f);
    std::mt19937 g(7);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (auto& v : x.f) v = u(g);
    auto simple = preparer_plan(*m, c.forme, OptionsPlan{true});
    if (!simple) return 1;
    auto attendu = executer(**simple, x);
    if (!attendu) return 1;
    for (int fils : {1, 4}) {
      definir_nombre_fils(fils);
      auto p = preparer_plan(*m, c.forme);
      if (!p) return 1;
      auto y = executer(**p, x);
      if (!y) return 1;
      double ecart = 0, echelle = 1;
      const auto& a = y->front().f;
      const auto& r = attendu->front().f;
      for (std::size_t k = 0; k < r.size(); ++k) {
        ecart = std::max(ecart, static_cast<double>(std::fabs(a[k] - r[k])));
        echelle = std::max(echelle, static_cast<double>(std::fabs(r[k])));
      }
      std::size_t winograd = 0;
      for (const auto& i : bilan(**p).implementations) winograd += i.find("wino") != std::string::npos;
      std::printf("%s, %d thread%s: %.2g of the scale from the plain loops (%zu Winograd steps)\n", c.nom, fils,
                  fils > 1 ? "s" : "", ecart / echelle, winograd);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "preparation") return preparations();
  if (argc > 1 && std::string(argv[1]) == "ecart") return ecarts(argc > 2 ? argv[2] : "");
  const int tours = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::vector<Cas> cas = {
      {"detection 1x3x960x960", vartel::ocr::modele_detection(), {1, 3, 960, 960}, 174},
      {"detection 1x3x544x960", vartel::ocr::modele_detection(), {1, 3, 544, 960}, 84},
      {"detection 1x3x1088x1920", vartel::ocr::modele_detection(), {1, 3, 1088, 1920}},
      {"recognition 1x3x48x320", vartel::ocr::modele_reconnaissance(), {1, 3, 48, 320}, 15},
      {"recognition 1x3x48x800", vartel::ocr::modele_reconnaissance(), {1, 3, 48, 800}},
  };
  // A second argument keeps the shapes whose name holds it, without the plain loops: one shape
  // under valgrind --tool=callgrind --collect-atstart=no
  //   --toggle-collect='vartel::onnx::executer[abi:cxx11](*'.
  const std::string filtre = argc > 2 ? argv[2] : "";
  // A third: only that many threads, and the kernels without generated code only if a fourth
  // says "sans" (both kinds otherwise would be counted together).
  const int seuls = argc > 3 ? std::atoi(argv[3]) : 0;
  const bool sans_seuls = argc > 4 && std::string(argv[4]) == "sans";
  for (const auto& c : cas) {
    if (std::string(c.nom).find(filtre) == std::string::npos) continue;
    auto t0 = horloge::now();
    auto m = charger_modele(c.octets);
    const double charge = ms_depuis(t0);
    if (!m) {
      std::printf("%s: %s\n", c.nom, m.erreur().c_str());
      return 1;
    }
    std::printf("%s: load %.1f ms\n", c.nom, charge);
    Tenseur x;
    x.forme = c.forme;
    x.f.assign(static_cast<std::size_t>(produit(c.forme)), 0.5f);
    if (filtre.empty()) {
      if (auto simple = preparer_plan(*m, c.forme, OptionsPlan{true})) {
        t0 = horloge::now();
        const bool ok = executer(**simple, x).ok();
        std::printf("  plain loops: %.1f ms%s\n", ms_depuis(t0), ok ? "" : " (failed)");
      }
    }
    // Recognition plans serve a line or two: the kernels without generated code too.
    const bool ligne = c.forme[2] == 48;
    for (int mode = 0; mode < (ligne ? 4 : 2); ++mode) {
      const int fils = mode % 2 ? 4 : 1;
      if (seuls && (fils != seuls || (mode >= 2) != sans_seuls)) continue;
      OptionsPlan options;
      options.sans_code_genere = mode >= 2;
      if (mode == 2) std::printf("  without generated code:\n");
      definir_nombre_fils(fils);
      t0 = horloge::now();
      auto p = preparer_plan(*m, c.forme, options);
      const double prepare = ms_depuis(t0);
      if (!p) {
        std::printf("%s: %s\n", c.nom, p.erreur().c_str());
        return 1;
      }
      const auto b = bilan(**p);
      std::printf("  %d thread%s: plan %.1f ms (%zu steps, %zu on fast kernels, %.1f MiB of run memory)\n", b.fils,
                  b.fils > 1 ? "s" : "", prepare, b.etapes, b.etapes_dnnl,
                  static_cast<double>(b.octets_memoire) / (1024.0 * 1024.0));
      std::vector<double> t, cpu;
      (void)executer(**p, x);  // warm-up
      for (int k = 0; k < tours; ++k) {
        t0 = horloge::now();
        const std::clock_t c0 = std::clock();
        auto r = executer(**p, x);
        t.push_back(ms_depuis(t0));
        cpu.push_back(1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        if (!r) {
          std::printf("run failed: %s\n", r.erreur().c_str());
          return 1;
        }
      }
      std::sort(t.begin(), t.end());
      std::sort(cpu.begin(), cpu.end());
      // CPU time tells the work done when other processes share the machine.
      std::printf("  %d thread%s: median %.1f ms, best %.1f ms (CPU time %.1f ms)", fils, fils > 1 ? "s" : "",
                  t[t.size() / 2], t.front(), cpu[cpu.size() / 2]);
      if (c.reference_ms > 0 && mode < 2)
        std::printf(", %.2f of ONNX Runtime's one thread", t[t.size() / 2] / c.reference_ms);
      std::printf("\n");
    }
  }
  return 0;
}
