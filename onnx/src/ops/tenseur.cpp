#include "vartel/onnx/tenseur.h"

namespace vartel::onnx {

std::int64_t produit(const Forme& forme) {
  std::int64_t n = 1;
  for (auto d : forme) n *= d;
  return n;
}

std::int64_t Tenseur::nombre() const { return produit(forme); }

}  // namespace vartel::onnx
