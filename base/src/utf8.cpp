/*
 * Decodes and encodes UTF-8 one code point at a time, and cleans whole strings by running them
 * through the decoder. Ill-formed input does not stop the work: the decoder answers U+FFFD and
 * moves on one byte, so a caller's loop always advances and tries again at the next byte.
 */
#include "vartel/base/utf8.h"

namespace vartel {

namespace {

constexpr char32_t REMPLACEMENT = 0xFFFD;

}  // namespace

// The caller must keep pos below texte.size(), since the first byte is read unchecked.
char32_t decoder_point(std::string_view texte, std::size_t& pos) {
  const auto octet = [&](std::size_t i) { return static_cast<unsigned char>(texte[i]); };
  const unsigned char premier = octet(pos);
  if (premier < 0x80) {
    ++pos;
    return premier;
  }
  std::size_t longueur = 0;
  char32_t point = 0;
  char32_t minimum = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (premier >= 0xC2 && premier <= 0xDF) {
    longueur = 2, point = premier & 0x1F, minimum = 0x80;
  } else if (premier >= 0xE0 && premier <= 0xEF) {
    longueur = 3, point = premier & 0x0F, minimum = 0x800;
  } else if (premier >= 0xF0 && premier <= 0xF4) {
    longueur = 4, point = premier & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return REMPLACEMENT;
  }
  if (pos + longueur > texte.size()) {
    ++pos;
    return REMPLACEMENT;
  }
  for (std::size_t i = 1; i < longueur; ++i) {
    const unsigned char suite = octet(pos + i);
    if ((suite & 0xC0) != 0x80) {
      ++pos;
      return REMPLACEMENT;
    }
    point = (point << 6) | (suite & 0x3F);
  }
  // E0 80 80 has a valid shape but gives 0, below the 0x800 minimum; ED A0 80 gives the surrogate
  // 0xD800. Both are refused.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    ++pos;
    return REMPLACEMENT;
  }
  pos += longueur;
  return point;
}

void ajouter_utf8(std::string& sortie, char32_t point) {
  if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = REMPLACEMENT;
  if (point < 0x80) {
    sortie.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    sortie.push_back(static_cast<char>(0xC0 | (point >> 6)));
    sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    sortie.push_back(static_cast<char>(0xE0 | (point >> 12)));
    sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    sortie.push_back(static_cast<char>(0xF0 | (point >> 18)));
    sortie.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

std::string utf8_valide(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t pos = 0; pos < texte.size();) {
    const std::size_t debut = pos;
    const char32_t point = decoder_point(texte, pos);
    // The length tells an error from a real U+FFFD in the text, which takes three bytes and is
    // copied unchanged.
    if (point == REMPLACEMENT && pos - debut == 1)
      ajouter_utf8(sortie, REMPLACEMENT);
    else
      sortie.append(texte.substr(debut, pos - debut));
  }
  return sortie;
}

}  // namespace vartel
