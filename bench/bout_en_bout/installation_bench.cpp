// The installation a first start from the build tree leaves on disk, and the cost of a
// later launch that only hands its request to the running instance:
//  - installed bytes: the blocks of every file under the installation root, each file
//    counted once however many names it has, beside the size of one copy of the program;
//  - hand-off: a launch from the build tree and one from the launcher, each run to the end
//    of every process it starts, interleaved.
// Usage: bench_installation [runs, default 15]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bureau_complet.h"
#include "vartel/essais/essais.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel;

void imprimer(const char* titre, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return;
  std::printf("%s : médiane %.1f ms, min %.1f ms, max %.1f ms (%zu essais)\n", titre, v[v.size() / 2], v.front(),
              v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int essais = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  essais::OptionsBureau options;
  options.depuis_construction = true;
  std::string erreur;
  auto b = essais::BureauComplet::demarrer(VARTEL_EXECUTABLE, options, erreur);
  if (!b) {
    std::fprintf(stderr, "bureau indisponible : %s\n", erreur.c_str());
    return 1;
  }
  const auto octets = essais::octets_sur_disque(b->racine());
  const auto programme = fs::file_size(VARTEL_EXECUTABLE);
  std::printf("octets installés sur disque : %ju, un exemplaire du programme : %ju, rapport %.2f\n", octets,
              static_cast<std::uintmax_t>(programme), static_cast<double>(octets) / static_cast<double>(programme));

  std::vector<double> construction, lanceur;
  const auto mesurer = [&](const fs::path& p, std::vector<double>& v) {
    const auto debut = std::chrono::steady_clock::now();
    if (b->lancement(p, {"--journal"}) != 0) return;
    v.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count());
  };
  for (int i = 0; i < essais; ++i) {
    mesurer(VARTEL_EXECUTABLE, construction);
    mesurer(b->racine() / "vartel", lanceur);
  }
  imprimer("remise depuis l'arbre de construction", construction);
  imprimer("remise depuis le lanceur", lanceur);
  return 0;
}
