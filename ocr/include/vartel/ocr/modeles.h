#pragma once
// The OCR models and the character dictionary built into the program.
#include <cstdint>
#include <span>
#include <string_view>

namespace vartel::ocr {

std::span<const std::uint8_t> modele_detection();
std::span<const std::uint8_t> modele_reconnaissance();
std::string_view dictionnaire_integre();
// Takes the models' bytes out of the resident memory until they are read again (weights the
// runner reads where they lie come back from the program file at their next use).
void rendre_pages_des_modeles();

}  // namespace vartel::ocr
