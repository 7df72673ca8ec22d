#pragma once
// UTF-8 decoding and encoding, shared by the language-service code and the HTTP client.
#include <cstddef>
#include <string>
#include <string_view>

namespace vartel {

// Decodes the code point at `pos` and moves `pos` past it; an ill-formed sequence gives
// U+FFFD and moves past its maximal ill-formed part (the longest start of a well-formed
// sequence, or one byte), as Unicode recommends.
char32_t decoder_point(std::string_view texte, std::size_t& pos);
// The same, telling an ill-formed sequence from a real U+FFFD.
char32_t decoder_point(std::string_view texte, std::size_t& pos, bool& mal_forme);
void ajouter_utf8(std::string& sortie, char32_t point);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8_valide(std::string_view texte);

}  // namespace vartel
