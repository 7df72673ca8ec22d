#pragma once
// Reading a model without a second copy of its weights.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vartel::onnx {

// The model's bytes with the raw data of its graph's tensors left out, and where that data
// lies in the original bytes (none for a tensor without raw data): one entry per initializer,
// and one per tensor attribute of the graph's nodes (Constant values), in order. The parser
// would otherwise copy every weight before the runner copies it again.
struct PoidsAPart {
  std::string modele;
  std::vector<std::optional<std::string_view>> initialiseurs, attributs;
};

// None when the bytes do not read as protobuf messages: the parser then says why.
std::optional<PoidsAPart> mettre_poids_a_part(std::span<const std::uint8_t> octets);

// The same model with the raw data of those tensors starting at multiples of `alignement`
// bytes (from the start of the bytes), so that they can be read where they lie: an unknown
// field, which parsers skip, pads each tensor before its raw data. None as above.
std::optional<std::string> aligner_poids(std::span<const std::uint8_t> octets, std::size_t alignement);

}  // namespace vartel::onnx
