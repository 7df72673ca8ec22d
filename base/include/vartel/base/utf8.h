#pragma once
// UTF-8 decoding and encoding, shared by the language-service code and the HTTP client.
#include <cstddef>
#include <string>
#include <string_view>

namespace vartel {

// Decodes the code point at `pos` and moves `pos` past it; an ill-formed sequence gives
// U+FFFD and moves past one byte.
char32_t decoder_point(std::string_view texte, std::size_t& pos);
void ajouter_utf8(std::string& sortie, char32_t point);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8_valide(std::string_view texte);

}  // namespace vartel
