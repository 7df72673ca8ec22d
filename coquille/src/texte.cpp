/*
 * Checks UTF-8 and trims Unicode white space, both on top of one strict decoder. Trimming walks
 * forward from the start, then backward from the end, and returns a view into the caller's text,
 * which must outlive it.
 */
#include "texte.h"

#include <cstdint>
#include <optional>

namespace vartel::coquille {

namespace {

struct Point {
  char32_t code;
  size_t longueur;
};

// Decodes one code point at `i`; none when the bytes there are not well-formed UTF-8.
std::optional<Point> decoder(std::string_view t, size_t i) {
  auto octet = [&](size_t k) { return static_cast<uint8_t>(t[k]); };
  uint8_t b0 = octet(i);
  if (b0 < 0x80) return Point{b0, 1};
  size_t n;
  char32_t code, minimum;
  if ((b0 & 0xE0) == 0xC0) n = 2, code = b0 & 0x1F, minimum = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, code = b0 & 0x0F, minimum = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, code = b0 & 0x07, minimum = 0x10000;
  else return std::nullopt;
  if (i + n > t.size()) return std::nullopt;
  for (size_t k = 1; k < n; ++k) {
    if ((octet(i + k) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (octet(i + k) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
  // under the minimum 0x80 for two bytes; C2 A0 gives 0xA0 and passes.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Point{code, n};
}

bool espace_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space code point ending at `fin`, or 0.
size_t espace_finissant_a(std::string_view t, size_t fin) {
  size_t debut = fin;
  // Steps back over continuation bytes to the lead byte, at most four bytes since no sequence is
  // longer.
  for (size_t recul = 1; recul <= 4 && recul <= fin; ++recul) {
    if ((static_cast<uint8_t>(t[fin - recul]) & 0xC0) != 0x80) {
      debut = fin - recul;
      break;
    }
  }
  if (debut == fin) return 0;
  auto p = decoder(t, debut);
  // The sequence must end exactly at `fin`: for 20 80 the space decodes, but it ends one byte
  // early, so nothing is trimmed.
  return p && debut + p->longueur == fin && espace_unicode(p->code) ? p->longueur : 0;
}

}  // namespace

bool utf8_valide(std::string_view texte) {
  for (size_t i = 0; i < texte.size();) {
    auto p = decoder(texte, i);
    if (!p) return false;
    i += p->longueur;
  }
  return true;
}

std::string_view rogner(std::string_view texte) {
  size_t debut = 0;
  while (debut < texte.size()) {
    auto p = decoder(texte, debut);
    if (!p || !espace_unicode(p->code)) break;
    debut += p->longueur;
  }
  size_t fin = texte.size();
  // Stopping at `debut` keeps the length below from wrapping; an all-space text gives an empty
  // view.
  while (fin > debut) {
    size_t n = espace_finissant_a(texte, fin);
    if (n == 0) break;
    fin -= n;
  }
  return texte.substr(debut, fin - debut);
}

}  // namespace vartel::coquille
