// The backbone's output for training lines, computed by this program's own runner (several
// times faster than torch on this machine). Input: records of a 32-bit width and 48 × width
// grey bytes; lines of one width are consecutive. Output: per line, 32-bit C and T, then
// C × T f32 values.
// Usage: vartel_traits MODELE.onnx ENTREE SORTIE
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "vartel/ocr/moteur.h"
#include "vartel/onnx/modele.h"

namespace {

constexpr std::size_t kLot = 32;

struct Ligne {
  std::uint32_t largeur;
  std::vector<std::uint8_t> gris;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODELE ENTREE SORTIE\n", argv[0]);
    return 2;
  }
  vartel::onnx::definir_nombre_fils(4);
  std::ifstream m(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> octets(std::istreambuf_iterator<char>(m), {});
  auto runner = vartel::ocr::ModelRunner::load_model(octets);
  if (!runner.ok()) {
    std::fprintf(stderr, "%s\n", runner.erreur().affichage().c_str());
    return 1;
  }
  std::ifstream e(argv[2], std::ios::binary);
  std::vector<Ligne> lignes;
  std::uint32_t l = 0;
  while (e.read(reinterpret_cast<char*>(&l), 4)) {
    lignes.push_back({l, std::vector<std::uint8_t>(48u * l)});
    e.read(reinterpret_cast<char*>(lignes.back().gris.data()), 48 * l);
  }
  std::ofstream s(argv[3], std::ios::binary);
  for (std::size_t debut = 0; debut < lignes.size();) {
    std::size_t fin = debut;
    while (fin < lignes.size() && fin - debut < kLot && lignes[fin].largeur == lignes[debut].largeur) ++fin;
    const std::size_t n = fin - debut, w = lignes[debut].largeur, plan = 48 * w;
    std::vector<float> x(n * 3 * plan);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < plan; ++k)
          x[(i * 3 + c) * plan + k] = static_cast<float>(lignes[debut + i].gris[k]) / 127.5f - 1.0f;
    auto y = runner->run({n, 3, 48, w}, x);
    if (!y.ok()) {
      std::fprintf(stderr, "%s\n", y.erreur().affichage().c_str());
      return 1;
    }
    // [N, C, 1, T]
    const auto c = static_cast<std::uint32_t>(y->forme[1]), t = static_cast<std::uint32_t>(y->forme[3]);
    for (std::size_t i = 0; i < n; ++i) {
      s.write(reinterpret_cast<const char*>(&c), 4);
      s.write(reinterpret_cast<const char*>(&t), 4);
      s.write(reinterpret_cast<const char*>(y->valeurs.data() + i * c * t), 4 * std::streamsize(c) * t);
    }
    debut = fin;
  }
  return s ? 0 : 1;
}
