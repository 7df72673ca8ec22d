/*
 * Orders words as a French word list does, ignoring accents and case until they are needed to
 * break a tie. Each word becomes a key of three sequences: base letters, accents and case flags.
 * french_compare goes through them in that order and ends on the raw bytes, so only identical
 * texts compare equal.
 */
#include "vartel/core/collation.h"

#include <algorithm>

#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

// These values are the sort order between accents: a plain letter comes first, then acute, grave
// and so on.
enum : std::uint8_t { AUCUN = 0, AIGU = 1, GRAVE = 2, CIRCONFLEXE = 3, TREMA = 4, CEDILLE = 5 };

struct Lettre {
  char32_t lettre;
  // A string rather than a character, since æ and œ expand to two letters.
  const char* base;
  std::uint8_t accent;
};

// Sorted by code point for the bisection below.
constexpr Lettre LETTRES[] = {
    {U'à', "a", GRAVE},  {U'á', "a", AIGU},  {U'â', "a", CIRCONFLEXE}, {U'ä', "a", TREMA},
    {U'æ', "ae", AUCUN}, {U'ç', "c", CEDILLE}, {U'è', "e", GRAVE},       {U'é', "e", AIGU},
    {U'ê', "e", CIRCONFLEXE}, {U'ë', "e", TREMA}, {U'ì', "i", GRAVE},  {U'í', "i", AIGU},
    {U'î', "i", CIRCONFLEXE}, {U'ï', "i", TREMA}, {U'ò', "o", GRAVE},  {U'ó', "o", AIGU},
    {U'ô', "o", CIRCONFLEXE}, {U'ö', "o", TREMA}, {U'ù', "u", GRAVE},  {U'ú', "u", AIGU},
    {U'û', "u", CIRCONFLEXE}, {U'ü', "u", TREMA}, {U'ÿ', "y", TREMA},  {U'œ', "oe", AUCUN},
};

const Lettre* chercher_lettre(char32_t c) {
  // lower_bound gives the first entry not below `c`, which may be another letter or the end, hence
  // both checks.
  const auto it = std::lower_bound(std::begin(LETTRES), std::end(LETTRES), c,
                                   [](const Lettre& l, char32_t p) { return l.lettre < p; });
  return it != std::end(LETTRES) && it->lettre == c ? it : nullptr;
}

bool drapeau_majuscule(char32_t c) {
  // No code point from U+0080 to U+00BF is uppercase, so the property lookup is skipped up to
  // there.
  return (c >= U'A' && c <= U'Z') || (c > 0xBF && est_majuscule(c));
}

template <class Sequence>
std::strong_ordering comparer_octets(const Sequence& a, const Sequence& b) {
  // Plain char may be signed, which would sort UTF-8 bytes from 0x80 up before ASCII; the casts
  // prevent this.
  return std::lexicographical_compare_three_way(
      a.begin(), a.end(), b.begin(), b.end(),
      [](auto x, auto y) { return static_cast<unsigned char>(x) <=> static_cast<unsigned char>(y); });
}

// Appends the key of `mot` to `cle`, which the caller has emptied.
void remplir_cle(std::string_view mot, FrenchSortKey& cle) {
  const auto ajouter = [&cle](char32_t l) {
    if (const Lettre* lettre = chercher_lettre(l)) {
      cle.base += lettre->base;
      // One accent entry per lowercased code point, even when the base grows by two letters. So
      // "œuf" and "oeuf" share a base, but three entries against four put "œuf" first.
      cle.accents.push_back(lettre->accent);
    } else {
      ajouter_utf8(cle.base, l);
      cle.accents.push_back(AUCUN);
    }
  };
  for (std::size_t pos = 0; pos < mot.size();) {
    const std::size_t debut = pos;
    bool mal_forme = false;
    const char32_t c = decoder_point(mot, pos, mal_forme);
    // Case is recorded before lowercasing erases it.
    cle.casse.push_back(drapeau_majuscule(c) ? 1 : 0);
    if (mal_forme) {
      // Ill-formed bytes stay themselves, so that different bytes never share a key.
      cle.base.append(mot.substr(debut, pos - debut));
      cle.accents.push_back(AUCUN);
      continue;
    }
    // Lowercasing first lets the table hold lowercase letters only: "Été" gives base "ete",
    // accents 1, 0, 1 and case flags 1, 0, 0.
    const MinusculePoint bas = minuscule_point(c);
    ajouter(bas.premier);
    if (bas.second != 0) ajouter(bas.second);
  }
}

void vider(FrenchSortKey& cle) {
  cle.base.clear();
  cle.accents.clear();
  cle.casse.clear();
}

}  // namespace

FrenchSortKey french_sort_key(std::string_view mot) {
  FrenchSortKey cle;
  remplir_cle(mot, cle);
  return cle;
}

std::strong_ordering french_compare(std::string_view a, std::string_view b) {
  // Sorting compares often: the two keys reuse their storage from call to call.
  thread_local FrenchSortKey ca;
  thread_local FrenchSortKey cb;
  vider(ca);
  vider(cb);
  remplir_cle(a, ca);
  remplir_cle(b, cb);
  // "cote" comes before "côte" because the bases tie and accents 0, 0, 0, 0 precede 0, 3, 0, 0.
  // Accents are compared from the start of the word, so "coté" also precedes "côte".
  if (const auto o = comparer_octets(ca.base, cb.base); o != 0) return o;
  if (const auto o = comparer_octets(ca.accents, cb.accents); o != 0) return o;
  // Lowercase is 0, so "cote" comes before "Cote".
  if (const auto o = comparer_octets(ca.casse, cb.casse); o != 0) return o;
  // Different texts can still share a whole key, such as "K" and the Kelvin sign U+212A; the bytes
  // then settle a stable order.
  return comparer_octets(a, b);
}

}  // namespace vartel::core
