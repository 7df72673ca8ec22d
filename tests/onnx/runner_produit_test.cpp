// The runner's own matrix product, with b as given and with b laid out beforehand: the same
// sums in the same order, on shapes that end inside a block of rows, of columns and of the
// depth's slices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "produit_matrices.h"
#include "vartel/essais/aleatoire.h"

using namespace vartel::onnx;

TEST(ProduitMatrices, BRangeDonneLesMemesSommesQueBTelQuel) {
  struct Cas {
    std::int64_t m, n, k;
  };
  // columns past a block of 16, rows past a block of 6, depths past a slice of 256
  const Cas cas[] = {{1, 1, 1}, {6, 16, 256}, {7, 17, 257}, {13, 60, 27}, {961, 480, 480}, {5, 33, 600}};
  unsigned graine = 1;
  for (const Cas& c : cas) {
    for (bool accumuler : {false, true}) {
      const auto a = vartel::essais::tenseur_aleatoire({c.m, c.k}, graine++).f;
      const auto b = vartel::essais::tenseur_aleatoire({c.k, c.n}, graine++).f;
      const auto depart = vartel::essais::tenseur_aleatoire({c.m, c.n}, graine++).f;
      std::vector<float> simple(depart.begin(), depart.end()), range(depart.begin(), depart.end());
      produit_matrices(c.m, c.n, c.k, a.data(), c.k, b.data(), c.n, simple.data(), c.n, accumuler);
      const std::vector<float> b_range = ranger_b(c.k, c.n, [&](std::int64_t p, std::int64_t j) { return b[p * c.n + j]; });
      produit_matrices_range(c.m, c.n, c.k, a.data(), c.k, b_range.data(), range.data(), c.n, accumuler);
      for (std::int64_t i = 0; i < c.m; ++i) {
        for (std::int64_t j = 0; j < c.n; ++j) {
          double attendu = accumuler ? depart[i * c.n + j] : 0.0;
          for (std::int64_t p = 0; p < c.k; ++p) attendu += static_cast<double>(a[i * c.k + p]) * b[p * c.n + j];
          const std::size_t x = static_cast<std::size_t>(i * c.n + j);
          ASSERT_EQ(range[x], simple[x]) << c.m << "x" << c.n << "x" << c.k << " at " << i << "," << j;
          ASSERT_NEAR(range[x], attendu, 1e-4 * (1.0 + std::sqrt(static_cast<double>(c.k))))
              << c.m << "x" << c.n << "x" << c.k << " at " << i << "," << j;
        }
      }
    }
  }
}
