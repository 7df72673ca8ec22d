#pragma once
// Tensors and graph nodes as the model runner sees them.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "vartel/onnx/valeurs.h"

namespace vartel::onnx {

using Forme = std::vector<std::int64_t>;

// The runner computes in f32; integer tensors (shapes, indices, Cast targets) are held as i64.
enum class TypeElement { F32, I64 };

struct Tenseur {
  TypeElement type = TypeElement::F32;
  Forme forme;
  Valeurs f;                     // values when type == F32, row-major
  std::vector<std::int64_t> i;   // values when type == I64, row-major

  std::int64_t nombre() const;   // product of the shape (1 for a scalar)
};

std::int64_t produit(const Forme& forme);

using ValeurAttribut = std::variant<std::int64_t, float, std::string, std::vector<std::int64_t>,
                                    std::vector<float>, Tenseur>;

struct Noeud {
  std::string op;                        // ONNX op_type, e.g. "Conv"
  std::string nom;                       // node name (may be empty)
  std::vector<std::string> entrees;      // input value names; "" marks an absent optional input
  std::vector<std::string> sorties;
  std::map<std::string, ValeurAttribut> attributs;
};

}  // namespace vartel::onnx
