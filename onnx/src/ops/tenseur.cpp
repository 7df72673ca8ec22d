/*
 * Counts a tensor's elements by multiplying its dimensions, either unchecked or with nothing
 * returned when a size is negative or the count exceeds kValeursMax.
 */
#include "vartel/onnx/tenseur.h"

#include "operateurs.h"

namespace vartel::onnx {

std::int64_t produit(const Forme& forme) {
  std::int64_t n = 1;
  for (auto d : forme) n *= d;
  return n;
}

std::optional<std::int64_t> produit_borne(const Forme& forme) {
  std::int64_t n = 1;
  // A separate first pass, so {0, -1} is refused instead of counting as 0.
  for (auto d : forme)
    if (d < 0 || d > kValeursMax) return std::nullopt;
  for (auto d : forme) {
    if (d == 0) return 0;
    n *= d;  // both at most kValeursMax: no overflow
    if (n > kValeursMax) return std::nullopt;
  }
  return n;
}

std::int64_t Tenseur::nombre() const { return produit(forme); }

}  // namespace vartel::onnx
