// Blocks of kLignes rows by kColonnes columns (two side by side with AVX-512) kept in registers
// over a slice of the depth; slices of kTranche keep the slice of b they read within the
// second-level cache. A b laid out beforehand (ranger_b) is read block by block, each block's
// rows one after the other.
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

// Two blocks side by side, 2 x kColonnes whole columns: each value loaded from a serves twice
// as many sums, each sum still over the slice in order, so the results are the same.
template <int Lignes>
inline __attribute__((always_inline)) void bloc_double(std::int64_t kc, const float* a, std::int64_t lda,
                                                       const float* b0, const float* b1, std::int64_t ldb, float* c,
                                                       std::int64_t ldc, bool charger) {
  Vecteur acc0[Lignes], acc1[Lignes];
#pragma GCC unroll 8
  for (int r = 0; r < Lignes; ++r) {
    acc0[r] = acc1[r] = Vecteur{};
    if (!charger) continue;
    std::memcpy(&acc0[r], c + r * ldc, sizeof(Vecteur));
    std::memcpy(&acc1[r], c + r * ldc + kColonnes, sizeof(Vecteur));
  }
  for (std::int64_t p = 0; p < kc; ++p) {
    Vecteur bv0, bv1;
    std::memcpy(&bv0, b0 + p * ldb, sizeof(Vecteur));
    std::memcpy(&bv1, b1 + p * ldb, sizeof(Vecteur));
#pragma GCC unroll 8
    for (int r = 0; r < Lignes; ++r) {
      const float ar = a[r * lda + p];
      acc0[r] += ar * bv0;
      acc1[r] += ar * bv1;
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < Lignes; ++r) {
    std::memcpy(c + r * ldc, &acc0[r], sizeof(Vecteur));
    std::memcpy(c + r * ldc + kColonnes, &acc1[r], sizeof(Vecteur));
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
  // Two blocks' sums take 24 registers of 16 floats, which only AVX-512 has: elsewhere they
  // would go to the stack.
  static const bool doubles = __builtin_cpu_supports("avx512f");
#pragma omp parallel for schedule(static) if (m * n * kc > (1 << 20))
  for (std::int64_t ib = 0; ib < blocs; ++ib) {
    const std::int64_t i = ib * kLignes;
    const int lignes = static_cast<int>(std::min<std::int64_t>(kLignes, m - i));
    std::int64_t j = 0;
    if (lignes == kLignes && doubles)
      for (; j + 2 * kColonnes <= pleines; j += 2 * kColonnes) {
        const float* b0 = range ? b + j * kc : b + j;
        const float* b1 = range ? b + (j + kColonnes) * kc : b + j + kColonnes;
        bloc_double<kLignes>(kc, a + i * lda, lda, b0, b1, range ? kColonnes : ldb, c + i * ldc + j, ldc, charger);
      }
    for (; j < n; j += kColonnes) {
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

std::vector<float> ranger_poids_convolution(const float* w, std::int64_t m, std::int64_t c, std::int64_t kh,
                                            std::int64_t kw) {
  // Each row's place in an output channel's weights, counted once.
  const std::int64_t pas = c * kh * kw;  // from one output channel to the next
  std::vector<std::int64_t> place(static_cast<std::size_t>(pas));
  for (std::int64_t ci = 0; ci < c; ++ci)
    for (std::int64_t i = 0; i < kh; ++i)
      for (std::int64_t j = 0; j < kw; ++j)
        place[static_cast<std::size_t>((i * kw + j) * c + ci)] = (ci * kh + i) * kw + j;
  return ranger_b(
      pas, m, [&](std::int64_t p, std::int64_t o) { return w[o * pas + place[static_cast<std::size_t>(p)]]; }, true);
}

void produit_matrices_range(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                            const float* b_range, float* c, std::int64_t ldc, bool accumuler) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) return produit_matrices(m, n, k, a, lda, b_range, n, c, ldc, accumuler);
  const std::int64_t largeur = colonnes_rangees(n);
  for (std::int64_t p = 0; p < k; p += kTranche)
    tranche(m, n, std::min(kTranche, k - p), a + p, lda, b_range + p * largeur, 0, true, c, ldc, accumuler || p > 0);
}

}  // namespace vartel::onnx
