// Blocks of kLignes rows by kColonnes columns kept in registers over a slice of the depth;
// slices of kTranche keep the slice of b they read within the second-level cache. A b laid out
// beforehand (ranger_b) is read block by block, each block's rows one after the other.
#include "produit_matrices.h"

#include <algorithm>
#include <cstring>

namespace vartel::onnx {

namespace {

constexpr int kLignes = 6, kColonnes = static_cast<int>(kColonnesProduit);
constexpr std::int64_t kTranche = kTrancheProduit;

typedef float Vecteur __attribute__((vector_size(kColonnes * sizeof(float))));

// `Lignes` rows (kLignes, or 1 at the bottom edge) by `colonnes` columns (kColonnes, or fewer
// at the right edge, where b comes padded with zeros and c's other columns are left alone).
template <int Lignes>
inline __attribute__((always_inline)) void bloc(int colonnes, std::int64_t kc, const float* a, std::int64_t lda,
                                                const float* b, std::int64_t ldb, float* c, std::int64_t ldc,
                                                bool charger) {
  Vecteur acc[Lignes];
#pragma GCC unroll 8
  for (int r = 0; r < Lignes; ++r) {
    acc[r] = Vecteur{};
    if (!charger) continue;
    if (colonnes == kColonnes) std::memcpy(&acc[r], c + r * ldc, sizeof(Vecteur));
    else
      for (int j = 0; j < colonnes; ++j) acc[r][j] = c[r * ldc + j];
  }
  for (std::int64_t p = 0; p < kc; ++p) {
    Vecteur bv;
    std::memcpy(&bv, b + p * ldb, sizeof(Vecteur));
#pragma GCC unroll 8
    for (int r = 0; r < Lignes; ++r) acc[r] += a[r * lda + p] * bv;
  }
#pragma GCC unroll 8
  for (int r = 0; r < Lignes; ++r) {
    if (colonnes == kColonnes) std::memcpy(c + r * ldc, &acc[r], sizeof(Vecteur));
    else
      for (int j = 0; j < colonnes; ++j) c[r * ldc + j] = acc[r][j];
  }
}

// A slice of the depth; `range`: b as ranger_b lays out one slice, its blocks one after the
// other, else row-major with row stride ldb.
__attribute__((target_clones("avx512f", "arch=haswell", "default"))) void tranche(
    std::int64_t m, std::int64_t n, std::int64_t kc, const float* a, std::int64_t lda, const float* b,
    std::int64_t ldb, bool range, float* c, std::int64_t ldc, bool charger) {
  // The last columns when n is not a multiple of a block, padded with zeros to a whole one.
  const std::int64_t pleines = n / kColonnes * kColonnes;
  const int reste = static_cast<int>(n - pleines);
  float bord[kTranche * kColonnes];
  if (reste > 0 && !range)
    for (std::int64_t p = 0; p < kc; ++p)
      for (int j = 0; j < kColonnes; ++j) bord[p * kColonnes + j] = j < reste ? b[p * ldb + pleines + j] : 0.0f;
  const std::int64_t blocs = (m + kLignes - 1) / kLignes;
#pragma omp parallel for schedule(static) if (m * n * kc > (1 << 20))
  for (std::int64_t ib = 0; ib < blocs; ++ib) {
    const std::int64_t i = ib * kLignes;
    const int lignes = static_cast<int>(std::min<std::int64_t>(kLignes, m - i));
    for (std::int64_t j = 0; j < n; j += kColonnes) {
      const bool dernier = j == pleines;
      const int colonnes = dernier ? reste : kColonnes;
      const float* bj = range ? b + j * kc : dernier ? bord : b + j;
      const std::int64_t ldbj = range || dernier ? kColonnes : ldb;
      const float* ai = a + i * lda;
      float* ci = c + i * ldc + j;
      if (lignes == kLignes) {
        bloc<kLignes>(colonnes, kc, ai, lda, bj, ldbj, ci, ldc, charger);
      } else {
        for (int r = 0; r < lignes; ++r) bloc<1>(colonnes, kc, ai + r * lda, lda, bj, ldbj, ci + r * ldc, ldc, charger);
      }
    }
  }
}

}  // namespace

void produit_matrices(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                      const float* b, std::int64_t ldb, float* c, std::int64_t ldc, bool accumuler) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {
    if (!accumuler)
      for (std::int64_t i = 0; i < m; ++i) std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
    return;
  }
  for (std::int64_t p = 0; p < k; p += kTranche)
    tranche(m, n, std::min(kTranche, k - p), a + p, lda, b + p * ldb, ldb, false, c, ldc, accumuler || p > 0);
}

std::vector<float> ranger_b(std::int64_t k, std::int64_t n, const float* b, std::int64_t ldb) {
  return ranger_b(k, n, [=](std::int64_t p, std::int64_t j) { return b[p * ldb + j]; });
}

void produit_matrices_range(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                            const float* b_range, float* c, std::int64_t ldc, bool accumuler) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) return produit_matrices(m, n, k, a, lda, b_range, n, c, ldc, accumuler);
  const std::int64_t largeur = (n + kColonnes - 1) / kColonnes * kColonnes;
  for (std::int64_t p = 0; p < k; p += kTranche)
    tranche(m, n, std::min(kTranche, k - p), a + p, lda, b_range + p * largeur, 0, true, c, ldc, accumuler || p > 0);
}

}  // namespace vartel::onnx
