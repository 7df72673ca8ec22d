#include "vartel/base/utf8.h"

namespace vartel {

namespace {

constexpr char32_t REMPLACEMENT = 0xFFFD;

}  // namespace

char32_t decoder_point(std::string_view texte, std::size_t& pos, bool& mal_forme) {
  mal_forme = false;
  const auto octet = [&](std::size_t i) { return static_cast<unsigned char>(texte[i]); };
  const unsigned char premier = octet(pos);
  if (premier < 0x80) {
    ++pos;
    return premier;
  }
  std::size_t longueur = 0;
  char32_t point = 0;
  // Bounds of the second byte: they rule out overlong forms, surrogates and values past U+10FFFF.
  unsigned char bas = 0x80, haut = 0xBF;
  if (premier >= 0xC2 && premier <= 0xDF) {
    longueur = 2, point = premier & 0x1F;
  } else if (premier >= 0xE0 && premier <= 0xEF) {
    longueur = 3, point = premier & 0x0F;
    if (premier == 0xE0) bas = 0xA0;
    if (premier == 0xED) haut = 0x9F;
  } else if (premier >= 0xF0 && premier <= 0xF4) {
    longueur = 4, point = premier & 0x07;
    if (premier == 0xF0) bas = 0x90;
    if (premier == 0xF4) haut = 0x8F;
  } else {
    ++pos;
    mal_forme = true;
    return REMPLACEMENT;
  }
  std::size_t lus = 1;
  for (; lus < longueur && pos + lus < texte.size(); ++lus) {
    const unsigned char suite = octet(pos + lus);
    if (suite < bas || suite > haut) break;
    bas = 0x80, haut = 0xBF;
    point = (point << 6) | (suite & 0x3F);
  }
  pos += lus;
  if (lus < longueur) {
    // One replacement for the longest start of a well-formed sequence.
    mal_forme = true;
    return REMPLACEMENT;
  }
  return point;
}

char32_t decoder_point(std::string_view texte, std::size_t& pos) {
  bool mal_forme = false;
  return decoder_point(texte, pos, mal_forme);
}

void ajouter_utf8(std::string& sortie, char32_t point) {
  if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = REMPLACEMENT;
  if (point < 0x80) {
    sortie.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    sortie.push_back(static_cast<char>(0xC0 | (point >> 6)));
    sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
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
    bool mal_forme = false;
    decoder_point(texte, pos, mal_forme);
    if (mal_forme)
      ajouter_utf8(sortie, REMPLACEMENT);
    else
      sortie.append(texte.substr(debut, pos - debut));
  }
  return sortie;
}

}  // namespace vartel
