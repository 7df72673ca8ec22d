#pragma once
// The OCR models and the character dictionary built into the program.
#include <cstdint>
#include <span>
#include <string_view>

namespace vartel::ocr {

std::span<const std::uint8_t> modele_detection();
std::span<const std::uint8_t> modele_reconnaissance();
std::string_view dictionnaire_integre();

}  // namespace vartel::ocr
