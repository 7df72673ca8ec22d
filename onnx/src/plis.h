#pragma once
// Folds and layouts made when the program is built.
#include <cstdint>
#include <span>
#include <string>

#include "vartel/onnx/tenseur.h"
#include "vartel/resultat.h"

namespace vartel::onnx {

// The model with the affine nodes each of its plans would fold into a convolution (for an
// input of shape `forme`) folded into its weights, and the weights nothing reads any longer
// left out. Its plans' steps are those of the model's own, on the same weights.
Resultat<std::string> plier_normalisations(std::span<const std::uint8_t> octets, const Forme& forme);

// The model with each group-1 convolution's weights also laid out as the matrix product reads
// them, in an initializer beside them (nom_poids_ranges) that its plans read where it lies.
Resultat<std::string> ranger_poids_des_convolutions(std::span<const std::uint8_t> octets);

}  // namespace vartel::onnx
