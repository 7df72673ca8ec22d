/*
 * Sizes a tensor from its shape and fills it with one draw per element. The overload taking a seed
 * makes its own generator and passes it to the other, which advances the caller's.
 */
#pragma once
// Tensors of uniform random values for the tests, reproducible from their generator.
#include <cstddef>
#include <random>

#include "vartel/onnx/tenseur.h"

namespace vartel::essais {

inline vartel::onnx::Tenseur tenseur_aleatoire(const vartel::onnx::Forme& forme, std::mt19937& alea,
                                               float bas = -1.0f, float haut = 1.0f) {
  std::uniform_real_distribution<float> loi(bas, haut);
  vartel::onnx::Tenseur t;
  t.forme = forme;
  t.f.resize(static_cast<std::size_t>(vartel::onnx::produit(forme)));
  for (auto& v : t.f) v = loi(alea);
  return t;
}

inline vartel::onnx::Tenseur tenseur_aleatoire(const vartel::onnx::Forme& forme, unsigned graine,
                                               float bas = -1.0f, float haut = 1.0f) {
  // A new generator at each call: equal seed, shape and bounds give equal values.
  std::mt19937 alea(graine);
  return tenseur_aleatoire(forme, alea, bas, haut);
}

}  // namespace vartel::essais
