// Layer normalisation over the last axis in one pass per row, where the graph spells it as
// ReduceMean, Sub, Pow, ReduceMean, Add, Sqrt, Div and an optional scale and shift: nine
// steps, each a pass over the data and a tensor of its own.
#include <cmath>

#include "preparation.h"

namespace vartel::onnx {

namespace {

class NoyauNormeCouche : public Noyau {
 public:
  NoyauNormeCouche(std::int64_t longueur, float epsilon, std::vector<float> echelle, std::vector<float> decalage)
      : longueur_(longueur), epsilon_(epsilon), echelle_(std::move(echelle)), decalage_(std::move(decalage)) {}

  // Rows are short (a sequence's features): one thread, no team to start.
  void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution&) const override {
    const float* x = entrees[0]->f.data();
    float* y = sortie.f.data();
    const std::int64_t n = longueur_, lignes = static_cast<std::int64_t>(sortie.f.size()) / n;
    // Sums in double and each step rounded to f32 where the separate steps round: the same
    // values as those steps give, to the last bits.
    const auto dn = static_cast<double>(n);
    for (std::int64_t l = 0; l < lignes; ++l, x += n, y += n) {
      double s = 0.0;
      for (std::int64_t k = 0; k < n; ++k) s += x[k];
      const auto moyenne = static_cast<float>(s / dn);
      double q = 0.0;
      for (std::int64_t k = 0; k < n; ++k) {
        const float d = x[k] - moyenne;
        q += d * d;
      }
      const float ecart = std::sqrt(static_cast<float>(q / dn) + epsilon_);
      for (std::int64_t k = 0; k < n; ++k) y[k] = (x[k] - moyenne) / ecart;
      if (!echelle_.empty())
        for (std::int64_t k = 0; k < n; ++k) y[k] *= echelle_[static_cast<std::size_t>(k)];
      if (!decalage_.empty())
        for (std::int64_t k = 0; k < n; ++k) y[k] += decalage_[static_cast<std::size_t>(k)];
    }
  }

  // Each row is read whole before it is written.
  bool sur_place() const override { return true; }

 private:
  std::int64_t longueur_;
  float epsilon_;
  std::vector<float> echelle_, decalage_;
};

}  // namespace

std::unique_ptr<const Noyau> creer_noyau_norme_couche(std::int64_t longueur, float epsilon, std::vector<float> echelle,
                                                      std::vector<float> decalage) {
  return std::make_unique<NoyauNormeCouche>(longueur, epsilon, std::move(echelle), std::move(decalage));
}

}  // namespace vartel::onnx
