#pragma once
// Small Unicode helpers over UTF-8 text: code points, grapheme clusters, lowercase, properties.
// Grapheme clusters and lowercase come from ICU with the root locale, so results never
// depend on the user's locale.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/base/utf8.h"

namespace vartel::core {

using vartel::ajouter_utf8;
using vartel::decoder_point;
using vartel::utf8_valide;

bool est_espace_blanc(char32_t point);  // White_Space
bool est_alphabetique(char32_t point);  // Alphabetic
bool est_majuscule(char32_t point);     // Uppercase
bool est_numerique(char32_t point);     // general category Nd, Nl or No
bool est_saut_de_ligne(char32_t point); // LF, VT, FF, CR, U+0085, U+2028, U+2029

// Extended grapheme clusters, each a slice of `texte`.
std::vector<std::string_view> grappes(std::string_view texte);

// What the cluster rules need to know of a cluster's code points so far, to tell whether the
// next code point certainly joins it. `joint` is never true where the rules could break; it
// may answer false where they join (the caller then segments again).
class SuiteGrappe {
 public:
  // The state after every code point of one cluster.
  static SuiteGrappe de(std::string_view grappe);
  // True when `point` certainly continues the cluster; the state then includes it.
  bool joint(char32_t point);

 private:
  void ajouter(int classe, bool pictographique);

  int precedente_ = -1;            // cluster break class of the last code point, -1 before any
  bool pictographique_ = false;    // in Extended_Pictographic Extend*
  bool apres_zwj_pict_ = false;    // just after Extended_Pictographic Extend* ZWJ
  bool indicateurs_impairs_ = false;  // an odd run of regional indicators ends here
};

// Full lowercase mapping of the whole text (final sigma included), root locale.
std::string minuscules(std::string_view texte);
// Full lowercase mapping of one code point on its own (no context): one code point, or two
// (the second is 0 when absent).
struct MinusculePoint {
  char32_t premier;
  char32_t second;
};
MinusculePoint minuscule_point(char32_t point);
// The same, appended to `sortie` as UTF-8.
void ajouter_minuscule(std::string& sortie, char32_t point);
// First character upper-cased by the full Unicode mapping ("ß" gives "SS"), the rest unchanged.
std::string majuscule_initiale(std::string_view texte);

// Removes White_Space from both ends.
std::string_view rogner(std::string_view texte);
// Removes from both ends every code point for which `retirer` answers true.
template <class Predicat>
std::string_view rogner_si(std::string_view texte, Predicat retirer);

// The text split on White_Space, the non-empty pieces joined with one space.
std::string espaces_normalises(std::string_view texte);

// The first `n` code points of a well-formed UTF-8 text (all of it when shorter).
std::string premiers_caracteres(std::string_view texte, std::size_t n);

// A text that came from a service, as it may be stored or shown: its first `caracteres`
// code points, ended with "…" when it was longer (a failure body can be megabytes long).
inline constexpr std::size_t kBorneTexteService = 300;
std::string borne_texte(std::string_view texte, std::size_t caracteres = kBorneTexteService);

template <class Predicat>
std::string_view rogner_si(std::string_view texte, Predicat retirer) {
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t suivant = debut;
    if (!retirer(decoder_point(texte, suivant))) break;
    debut = suivant;
  }
  std::size_t fin = texte.size();
  while (fin > debut) {
    std::size_t precedent = fin - 1;
    while (precedent > debut && (static_cast<unsigned char>(texte[precedent]) & 0xC0) == 0x80) --precedent;
    std::size_t lu = precedent;
    char32_t point = decoder_point(texte, lu);
    // The sequence found does not end here: the last byte is an ill-formed part of its own.
    if (lu != fin) {
      precedent = fin - 1;
      point = 0xFFFD;
    }
    if (!retirer(point)) break;
    fin = precedent;
  }
  return texte.substr(debut, fin - debut);
}

}  // namespace vartel::core
