// Sections: ICU's iterators and case map · character classes · grapheme clusters (ICU, then a
// fallback by code point) · lower case and the first capital · cutting, trimming, spaces.
#include "vartel/core/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace vartel::core {

namespace {

constexpr char32_t REMPLACEMENT = 0xFFFD;

// One iterator per thread: creating one costs far more than walking a sentence.
icu::BreakIterator* iterateur_graphemes() {
  thread_local std::unique_ptr<icu::BreakIterator> iterateur = [] {
    UErrorCode statut = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), statut));
    if (U_FAILURE(statut)) it.reset();
    return it;
  }();
  return iterateur.get();
}

UCaseMap* table_casse() {
  struct Fermeture {
    void operator()(UCaseMap* t) const { ucasemap_close(t); }
  };
  thread_local std::unique_ptr<UCaseMap, Fermeture> table = [] {
    UErrorCode statut = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, Fermeture> t(ucasemap_open("", U_FOLD_CASE_DEFAULT, &statut));
    if (U_FAILURE(statut)) t.reset();
    return t;
  }();
  return table.get();
}

bool tout_ascii(std::string_view texte) {
  for (unsigned char c : texte)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

bool est_espace_blanc(char32_t point) {
  // Latin-1's white space, as Unicode lists it: a reading of French text then never opens
  // ICU only to tell its spaces (some milliseconds of a reading's process).
  if (point < 0x100) return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0;
  return u_hasBinaryProperty(static_cast<UChar32>(point), UCHAR_WHITE_SPACE);
}

bool est_alphabetique(char32_t point) {
  return u_hasBinaryProperty(static_cast<UChar32>(point), UCHAR_ALPHABETIC);
}

bool est_majuscule(char32_t point) {
  return u_hasBinaryProperty(static_cast<UChar32>(point), UCHAR_UPPERCASE);
}

bool est_numerique(char32_t point) {
  return (U_GET_GC_MASK(static_cast<UChar32>(point)) & U_GC_N_MASK) != 0;
}

bool est_saut_de_ligne(char32_t point) {
  return (point >= 0x0A && point <= 0x0D) || point == 0x85 || point == 0x2028 || point == 0x2029;
}

namespace {

// Code points whose cluster-break class is Other, Control, CR or LF: between two of them
// there is always a boundary, except inside CR LF. This covers Latin text with its accents,
// the French quotes and spaces, dashes, the ellipsis and the euro sign.
bool grappe_simple(char32_t c) {
  return c < 0x300 || (c >= 0x2010 && c <= 0x202F) || c == 0x20AC;
}

// Control, CR and LF: a boundary on both sides, whatever the neighbour.
bool grappe_controle(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x2028 && c <= 0x202E);
}

bool segmenter_icu(std::string_view texte, std::vector<std::string_view>& grappes) {
  icu::BreakIterator* iterateur = iterateur_graphemes();
  if (iterateur == nullptr) return false;
  UErrorCode statut = U_ZERO_ERROR;
  UText* utexte = utext_openUTF8(nullptr, texte.data(), static_cast<int64_t>(texte.size()), &statut);
  if (U_FAILURE(statut)) {
    utext_close(utexte);
    return false;
  }
  iterateur->setText(utexte, statut);
  int32_t debut = iterateur->first();
  for (int32_t fin = iterateur->next(); fin != icu::BreakIterator::DONE; fin = iterateur->next()) {
    grappes.push_back(texte.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(fin - debut)));
    debut = fin;
  }
  utext_close(utexte);
  return true;
}

// Without ICU data, one cluster per code point is the least wrong answer.
void segmenter_par_point(std::string_view texte, std::vector<std::string_view>& grappes) {
  for (std::size_t pos = 0; pos < texte.size();) {
    const std::size_t debut = pos;
    decoder_point(texte, pos);
    grappes.push_back(texte.substr(debut, pos - debut));
  }
}

// End of a stretch that ICU must segment, scanned from `pos`: it runs up to a control, or
// through the first simple code point followed by another simple one (a prepended mark
// joins the code point after it).
std::size_t fin_de_zone(std::string_view texte, std::size_t pos) {
  while (pos < texte.size()) {
    std::size_t suivant = pos;
    const char32_t c = decoder_point(texte, suivant);
    if (!grappe_simple(c)) {
      pos = suivant;
      continue;
    }
    if (grappe_controle(c)) return pos;
    if (suivant == texte.size()) return suivant;
    std::size_t apres = suivant;
    if (grappe_simple(decoder_point(texte, apres))) return suivant;
    pos = suivant;
  }
  return pos;
}

}  // namespace

std::vector<std::string_view> grappes(std::string_view texte) {
  std::vector<std::string_view> liste;
  liste.reserve(texte.size());
  std::size_t pos = 0;
  while (pos < texte.size()) {
    std::size_t suivant = pos;
    const char32_t c = decoder_point(texte, suivant);
    std::size_t apres = suivant;
    const bool fin = suivant == texte.size();
    const char32_t d = fin ? 0 : decoder_point(texte, apres);
    if (grappe_simple(c) && (fin || grappe_simple(d) || grappe_controle(c))) {
      const bool crlf = c == U'\r' && !fin && d == U'\n';
      const std::size_t bout = crlf ? apres : suivant;
      liste.push_back(texte.substr(pos, bout - pos));
      pos = bout;
      continue;
    }
    // A combining mark may join the simple code point before it: ICU decides from there.
    const std::size_t debut = pos;
    const std::size_t bout = fin_de_zone(texte, grappe_simple(c) ? suivant : pos);
    const std::string_view zone = texte.substr(debut, bout - debut);
    if (!segmenter_icu(zone, liste)) segmenter_par_point(zone, liste);
    pos = bout;
  }
  return liste;
}

SuiteGrappe SuiteGrappe::de(std::string_view grappe) {
  SuiteGrappe suite;
  for (std::size_t pos = 0; pos < grappe.size();) {
    const auto point = static_cast<UChar32>(decoder_point(grappe, pos));
    suite.ajouter(u_getIntPropertyValue(point, UCHAR_GRAPHEME_CLUSTER_BREAK),
                  u_hasBinaryProperty(point, UCHAR_EXTENDED_PICTOGRAPHIC));
  }
  return suite;
}

void SuiteGrappe::ajouter(int classe, bool pictographique) {
  apres_zwj_pict_ = classe == U_GCB_ZWJ && pictographique_;
  pictographique_ = pictographique || (pictographique_ && classe == U_GCB_EXTEND);
  indicateurs_impairs_ =
      classe == U_GCB_REGIONAL_INDICATOR && !(precedente_ == U_GCB_REGIONAL_INDICATOR && indicateurs_impairs_);
  precedente_ = classe;
}

bool SuiteGrappe::joint(char32_t point) {
  const auto p = static_cast<UChar32>(point);
  const int classe = u_getIntPropertyValue(p, UCHAR_GRAPHEME_CLUSTER_BREAK);
  const bool pictographique = u_hasBinaryProperty(p, UCHAR_EXTENDED_PICTOGRAPHIC);
  const int avant = precedente_;
  const auto parmi = [](int c, std::initializer_list<int> classes) {
    return std::find(classes.begin(), classes.end(), c) != classes.end();
  };
  bool lie = false;
  if (avant == U_GCB_CR && classe == U_GCB_LF)
    lie = true;  // GB3
  else if (avant < 0 || parmi(avant, {U_GCB_CONTROL, U_GCB_CR, U_GCB_LF}) ||
           parmi(classe, {U_GCB_CONTROL, U_GCB_CR, U_GCB_LF}))
    lie = false;  // GB4, GB5
  else if ((avant == U_GCB_L && parmi(classe, {U_GCB_L, U_GCB_V, U_GCB_LV, U_GCB_LVT})) ||
           (parmi(avant, {U_GCB_LV, U_GCB_V}) && parmi(classe, {U_GCB_V, U_GCB_T})) ||
           (parmi(avant, {U_GCB_LVT, U_GCB_T}) && classe == U_GCB_T))
    lie = true;  // GB6-GB8
  else if (parmi(classe, {U_GCB_EXTEND, U_GCB_ZWJ, U_GCB_SPACING_MARK}) || avant == U_GCB_PREPEND)
    lie = true;  // GB9, GB9a, GB9b
  else if (apres_zwj_pict_ && pictographique)
    lie = true;  // GB11
  else if (avant == U_GCB_REGIONAL_INDICATOR && classe == U_GCB_REGIONAL_INDICATOR && indicateurs_impairs_)
    lie = true;  // GB12, GB13
  if (lie) ajouter(classe, pictographique);
  return lie;
}

std::string minuscules(std::string_view texte) {
  if (tout_ascii(texte)) {
    std::string sortie(texte);
    for (char& c : sortie)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sortie;
  }
  // One code point on its own has no context: its mapping is known without ICU's case map.
  std::size_t fin = 0;
  bool mal_forme = false;
  const char32_t premier = decoder_point(texte, fin, mal_forme);
  if (fin == texte.size() && !mal_forme) {
    std::string sortie;
    ajouter_minuscule(sortie, premier);
    return sortie;
  }
  UCaseMap* table = table_casse();
  if (table == nullptr) return std::string(texte);
  std::string sortie(texte.size() + texte.size() / 2 + 4, '\0');
  for (int essai = 0; essai < 2; ++essai) {
    UErrorCode statut = U_ZERO_ERROR;
    const int32_t longueur = ucasemap_utf8ToLower(table, sortie.data(), static_cast<int32_t>(sortie.size()),
                                                  texte.data(), static_cast<int32_t>(texte.size()), &statut);
    if (statut == U_BUFFER_OVERFLOW_ERROR) {
      sortie.assign(static_cast<std::size_t>(longueur), '\0');
      continue;
    }
    if (U_FAILURE(statut)) return std::string(texte);
    sortie.resize(static_cast<std::size_t>(longueur));
    return sortie;
  }
  return std::string(texte);
}

MinusculePoint minuscule_point(char32_t point) {
  if (point < 0x80) return {point >= U'A' && point <= U'Z' ? point - U'A' + U'a' : point, 0};
  // Out of context, the full mapping of one code point is its simple mapping, except for
  // U+0130, whose lowercase is two code points.
  if (point == 0x130) return {U'i', 0x307};
  return {static_cast<char32_t>(u_tolower(static_cast<UChar32>(point))), 0};
}

void ajouter_minuscule(std::string& sortie, char32_t point) {
  const MinusculePoint bas = minuscule_point(point);
  ajouter_utf8(sortie, bas.premier);
  if (bas.second != 0) ajouter_utf8(sortie, bas.second);
}

std::string majuscule_initiale(std::string_view texte) {
  if (texte.empty()) return {};
  std::size_t pos = 0;
  const char32_t point = decoder_point(texte, pos);
  UChar source[2];
  int32_t longueur = 0;
  U16_APPEND_UNSAFE(source, longueur, static_cast<UChar32>(point));
  UChar haut[8];
  UErrorCode code = U_ZERO_ERROR;
  const int32_t n = u_strToUpper(haut, 8, source, longueur, "", &code);
  std::string sortie;
  if (U_FAILURE(code) || n > 8) {
    sortie.append(texte.substr(0, pos));
  } else {
    for (int32_t i = 0; i < n;) {
      UChar32 c;
      U16_NEXT(haut, i, n, c);
      ajouter_utf8(sortie, static_cast<char32_t>(c));
    }
  }
  sortie.append(texte.substr(pos));
  return sortie;
}

std::string premiers_caracteres(std::string_view texte, std::size_t n) {
  std::size_t vus = 0;
  // A scalar value starts at every byte that is not a continuation byte.
  for (std::size_t i = 0; i < texte.size(); ++i)
    if ((static_cast<unsigned char>(texte[i]) & 0xC0) != 0x80 && vus++ == n) return std::string(texte.substr(0, i));
  return std::string(texte);
}

std::string borne_texte(std::string_view texte, std::size_t caracteres) {
  std::string debut = premiers_caracteres(texte, caracteres);
  if (debut.size() < texte.size()) debut += "…";
  return debut;
}

std::string_view rogner(std::string_view texte) {
  return rogner_si(texte, est_espace_blanc);
}

std::string espaces_normalises(std::string_view texte) {
  std::string sortie;
  bool dans_espace = false;
  for (std::size_t pos = 0; pos < texte.size();) {
    const std::size_t debut = pos;
    const char32_t point = decoder_point(texte, pos);
    if (est_espace_blanc(point)) {
      dans_espace = true;
      continue;
    }
    if (dans_espace && !sortie.empty()) sortie.push_back(' ');
    dans_espace = false;
    sortie.append(texte.substr(debut, pos - debut));
  }
  return sortie;
}

}  // namespace vartel::core
