#pragma once
// A matrix product of our own for the kernels without generated code: oneDNN's sgemm makes
// all its kernels on its first call, some tens of milliseconds in every process, more than a
// cold reading of a few lines spends in its products.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vartel::onnx {

// c[m, n] = (accumuler ? c : 0) + a[m, k] x b[k, n], all row-major with the given row strides.
void produit_matrices(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                      const float* b, std::int64_t ldb, float* c, std::int64_t ldc, bool accumuler);

// Columns of a block and rows of a slice of the depth, as the product reads them.
inline constexpr std::int64_t kColonnesProduit = 16, kTrancheProduit = 256;
// n columns padded to whole blocks, as ranger_b lays them out.
inline std::int64_t colonnes_rangees(std::int64_t n) {
  return (n + kColonnesProduit - 1) / kColonnesProduit * kColonnesProduit;
}
// Values ranger_b lays out for k rows and n columns.
inline std::int64_t valeurs_rangees(std::int64_t k, std::int64_t n) {
  return std::max<std::int64_t>(k, 0) * colonnes_rangees(n);
}

// b[k, n], its element (p, j) given by valeur(p, j), laid out for produit_matrices_range, by
// slices of the depth and blocks of columns: a block's rows one after the other, read in order
// rather than a row apart, the last block padded with zeros. For weights, laid out once.
// `par_colonnes`: valeur is read column after column (weights stored one output after the
// other), else row after row.
template <class Valeur>
std::vector<float> ranger_b(std::int64_t k, std::int64_t n, Valeur&& valeur, bool par_colonnes = false) {
  const std::int64_t largeur = colonnes_rangees(n);
  std::vector<float> r(static_cast<std::size_t>(valeurs_rangees(k, n)), 0.0f);
  for (std::int64_t p0 = 0; p0 < k; p0 += kTrancheProduit) {
    const std::int64_t kc = std::min(kTrancheProduit, k - p0);
    for (std::int64_t j0 = 0; j0 < n; j0 += kColonnesProduit) {
      float* bloc = r.data() + p0 * largeur + j0 * kc;
      const std::int64_t j1 = std::min(n, j0 + kColonnesProduit);
      if (par_colonnes) {
        for (std::int64_t j = j0; j < j1; ++j)
          for (std::int64_t p = 0; p < kc; ++p) bloc[p * kColonnesProduit + (j - j0)] = valeur(p0 + p, j);
      } else {
        for (std::int64_t p = 0; p < kc; ++p)
          for (std::int64_t j = j0; j < j1; ++j) bloc[p * kColonnesProduit + (j - j0)] = valeur(p0 + p, j);
      }
    }
  }
  return r;
}
// A convolution's weights w[m][c][kh][kw] as the b of its product: row (i * kw + j) * c + c'
// is weight [.][c'][i][j].
std::vector<float> ranger_poids_convolution(const float* w, std::int64_t m, std::int64_t c, std::int64_t kh,
                                            std::int64_t kw);
// The name a built model gives weights `poids` laid out so, beside them. It names the
// layout's sizes: a layout of other sizes is never taken for this one.
inline std::string nom_poids_ranges(const std::string& poids) {
  return poids + "#produit-" + std::to_string(kColonnesProduit) + "x" + std::to_string(kTrancheProduit);
}
// The same product as produit_matrices, sums in the same order, with b as ranger_b laid it out.
void produit_matrices_range(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                            const float* b_range, float* c, std::int64_t ldc, bool accumuler);

}  // namespace vartel::onnx
