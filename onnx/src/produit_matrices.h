#pragma once
// A matrix product of our own for the kernels without generated code: oneDNN's sgemm makes
// all its kernels on its first call, some tens of milliseconds in every process, more than a
// cold reading of a few lines spends in its products.
#include <cstdint>

namespace vartel::onnx {

// c[m, n] = (accumuler ? c : 0) + a[m, k] x b[k, n], all row-major with the given row strides.
void produit_matrices(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                      const float* b, std::int64_t ldb, float* c, std::int64_t ldc, bool accumuler);

}  // namespace vartel::onnx
