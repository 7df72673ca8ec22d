/*
 * Decides whether a text is English or French by scoring its words. detect_english splits the text
 * into lowercased words and feeds them to Compte, which counts common words of each language plus
 * accents and elisions as signs of French. The higher score wins, and a tie, including a text with
 * no known word or sign, returns the caller's default.
 */
#include "vartel/core/langue.h"

#include <algorithm>
#include <array>
#include <string>

#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

// Entries must be lowercase, since words are lowercased before the comparison.
constexpr std::array<std::string_view, 24> MOTS_FRANCAIS = {
    "le", "la", "les", "de", "des", "du", "et", "est", "que", "qui", "pas", "pour",
    "une", "un", "je", "tu", "il", "nous", "vous", "avec", "dans", "sur", "ce", "cette"};
constexpr std::array<std::string_view, 19> MOTS_ANGLAIS = {
    "the", "and", "is", "are", "of", "to", "in", "that", "it", "for",
    "with", "you", "this", "not", "be", "have", "was", "on", "at"};
constexpr std::array<char32_t, 17> ACCENTS = {U'à', U'â', U'ä', U'æ', U'ç', U'è', U'é', U'ê', U'ë',
                                              U'î', U'ï', U'ô', U'ö', U'ù', U'û', U'ü', U'œ'};
constexpr int PLAFOND_SIGNAUX = 6;

bool est_caractere_de_mot(char32_t c) {
  // Apostrophes stay inside words so that elisions can be seen; "l'est" is therefore one word and
  // does not count as "est".
  return c == U'\'' || c == U'\u2019' || est_alphabetique(c);
}

template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& liste, std::string_view mot) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

bool a_un_accent(std::string_view mot) {
  for (std::size_t pos = 0; pos < mot.size();) {
    const char32_t c = decoder_point(mot, pos);
    if (std::find(ACCENTS.begin(), ACCENTS.end(), c) != ACCENTS.end()) return true;
  }
  return false;
}

// c', d', j', l', m', n', s', t' or qu' at the start of the word (ASCII apostrophe only).
bool a_une_elision(std::string_view mot) {
  const std::size_t apostrophe = mot.find('\'');
  if (apostrophe == 1) return std::string_view("cdjlmnst").find(mot[0]) != std::string_view::npos;
  if (apostrophe == 2) return mot.starts_with("qu");
  return false;
}

struct Compte {
  int francais = 0;
  int anglais = 0;
  int signaux = 0;

  void ajouter(std::string_view mot) {
    if (mot.empty()) return;
    if (parmi(MOTS_FRANCAIS, mot)) ++francais;
    if (parmi(MOTS_ANGLAIS, mot)) ++anglais;
    // One word can give two signals: "l'été" counts for its accent and for its elision.
    if (a_un_accent(mot)) ++signaux;
    if (a_une_elision(mot)) ++signaux;
  }
};

}  // namespace

bool detect_english(std::string_view texte, bool defaut) {
  Compte compte;
  std::string mot;
  for (std::size_t pos = 0; pos < texte.size();) {
    const char32_t c = decoder_point(texte, pos);
    if (est_caractere_de_mot(c)) {
      ajouter_minuscule(mot, c);
      continue;
    }
    compte.ajouter(mot);
    mot.clear();
  }
  // The last word has no separator after it when the text ends on a letter.
  compte.ajouter(mot);
  // "l'été est là" scores one listed word plus three signals, so 4 against 0.
  const int score_francais = compte.francais + std::min(compte.signaux, PLAFOND_SIGNAUX);
  if (compte.anglais > score_francais) return true;
  if (compte.anglais < score_francais) return false;
  return defaut;
}

}  // namespace vartel::core
