/*
 * Maps free-form rule names to the fixed ids of a bilingual catalogue, and derives the plain keys
 * under which rules are counted. A lookup first normalises the name, then compares it with the
 * ids, then searches it for the patterns of one language, row by row. Keys take a separate path
 * that ignores the catalogue: a piece of the name is cut out, trimmed and lowercased, then tested
 * for a letter or digit. The trimming helpers at the end share one scheme, a test on code points
 * handed to rogner_si.
 */
#include "vartel/core/regles.h"

#include <algorithm>
#include <array>

#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

using P = std::string_view;
using enum LangueRegle;

// Patterns of each row, in the row's order.
constexpr P A_A[] = {"a / à", "à / a", "a ou à"};
constexpr P CA_SA[] = {"ça / sa", "sa / ça", "ça ou sa"};
constexpr P CE_SE[] = {"ce / se", "se / ce", "ce ou se"};
constexpr P CES_SES[] = {"ces / ses", "ses / ces", "ces ou ses"};
constexpr P ET_EST[] = {"et / est", "est / et", "et ou est"};
constexpr P LA_LA[] = {"la / là", "là / la", "la, là"};
// Written with the ASCII apostrophe, because normaliser_regle has already replaced the typographic
// ones when these are searched.
constexpr P NI_NY[] = {"n'y", "s'y"};
constexpr P ON_ONT[] = {"on / ont", "ont / on", "on ou ont"};
constexpr P OU_OU[] = {"ou / où", "où / ou", "ou ou où"};
constexpr P PLUTOT[] = {"plutôt", "plus tôt"};
constexpr P QUEL[] = {"quel / quelle", "quelle / qu'elle", "qu'elle"};
constexpr P SON_SONT[] = {"son / sont", "sont / son", "son ou sont"};
// Serves a French row and an English row; the language filter in catalogue_rule_id decides which
// of the two can match.
constexpr P HOMOPHONE[] = {"homophone"};
constexpr P PRONOMINAL[] = {"pronominal"};
constexpr P AVOIR[] = {"avec avoir", "auxiliaire avoir"};
constexpr P ETRE[] = {"avec être", "auxiliaire être", "voix passive"};
constexpr P SUJET_VERBE[] = {"sujet-verbe", "sujet et du verbe", "sujet et verbe", "accord du verbe"};
constexpr P ADJECTIF[] = {"adjectif"};
constexpr P DETERMINANT[] = {"déterminant"};
constexpr P ACCORD[] = {"accord"};
constexpr P PLURIEL[] = {"pluriel"};
constexpr P FUTUR[] = {"futur"};
constexpr P IMPARFAIT[] = {"imparfait", "passé simple"};
constexpr P IMPERATIF[] = {"impératif"};
constexpr P SUBJONCTIF[] = {"subjonctif"};
constexpr P PASSE_COMPOSE[] = {"passé composé"};
constexpr P CONJUGAISON[] = {"conjugaison", "conditionnel", "présent"};
constexpr P ELISION[] = {"élision", "apostrophe"};
constexpr P ACCENTS[] = {"accent", "tréma", "cédille"};
constexpr P MAJUSCULE[] = {"majuscule"};
constexpr P PONCTUATION[] = {"ponctuation", "virgule"};
constexpr P PARONYME[] = {"paronyme"};
constexpr P MAL_ECRITS[] = {"orthographe", "mal écrit"};
constexpr P SYNTAXE[] = {"syntaxe", "construction", "négation", "ordre des mots"};
constexpr P COQUILLE[] = {"coquille", "faute de frappe"};
constexpr P THEIR[] = {"there / their", "their / there", "their vs they're", "they're"};
constexpr P ITS[] = {"its vs it's", "it's / its", "its / it's"};
constexpr P YOUR[] = {"your / you're", "your vs you're", "you're"};
constexpr P TO_TOO[] = {"to / too", "too / to", "to vs too"};
constexpr P THEN_THAN[] = {"then / than", "than / then", "then vs than"};
constexpr P SUBJECT_VERB[] = {"subject-verb", "subject verb", "do vs does", "3rd person"};
constexpr P IRREGULAR[] = {"irregular"};
constexpr P TENSES[] = {"tense", "past simple", "present perfect", "past participle"};
constexpr P PLURAL[] = {"plural"};
constexpr P ARTICLES[] = {"article", "a vs an"};
constexpr P PREPOSITIONS[] = {"preposition"};
constexpr P CAPITAL[] = {"capital"};
constexpr P APOSTROPHES[] = {"apostrophe", "possessive"};
constexpr P PUNCTUATION[] = {"punctuation", "comma", "semicolon"};
constexpr P WORD_ORDER[] = {"word order"};
constexpr P SPELLING[] = {"spelling", "misspell"};
constexpr P TYPO[] = {"typo"};

// Row order decides the result, since the first row with a matching pattern wins. Narrow rows
// therefore stand before the catch-all rows: "accord avec avoir" must meet "avec avoir" before the
// bare "accord". Patterns must be lowercase, with ASCII apostrophes and single spaces, or they
// can't be found in normalised text. A row with no patterns, such as "mots-courants", is reached
// only by its exact id.
constexpr RegleCatalogue CATALOGUE[] = {
    {"homophones-a-a", "a ou à", fr, A_A},
    {"homophones-ca-sa", "ça ou sa", fr, CA_SA},
    {"homophones-ce-se", "ce ou se", fr, CE_SE},
    {"homophones-ces-ses", "ces ou ses", fr, CES_SES},
    {"homophones-et-est", "et ou est", fr, ET_EST},
    {"homophones-la-la", "la, là ou l'a", fr, LA_LA},
    {"homophones-ni-ny-si-sy", "ni, n'y, si ou s'y", fr, NI_NY},
    {"homophones-on-ont", "on ou ont", fr, ON_ONT},
    {"homophones-ou-ou", "ou ou où", fr, OU_OU},
    {"homophones-plus-tot-plutot", "plus tôt ou plutôt", fr, PLUTOT},
    {"homophones-quel-quelle", "quel, quelle, qu'elle", fr, QUEL},
    {"homophones-son-sont", "son ou sont", fr, SON_SONT},
    {"homophones-autres", "Autres homophones", fr, HOMOPHONE},
    {"accord-participe-pronominal", "Accord du participe des verbes pronominaux", fr, PRONOMINAL},
    {"accord-participe-avoir", "Accord du participe avec avoir", fr, AVOIR},
    {"accord-participe-etre", "Accord du participe avec être", fr, ETRE},
    {"accord-sujet-verbe", "Accord du sujet et du verbe", fr, SUJET_VERBE},
    {"accord-adjectif", "Accord de l'adjectif", fr, ADJECTIF},
    {"accord-determinant", "Accord du déterminant", fr, DETERMINANT},
    {"accord-autres", "Autres accords", fr, ACCORD},
    {"pluriel-noms", "Le pluriel des noms", fr, PLURIEL},
    {"conjugaison-futur", "Le futur", fr, FUTUR},
    {"conjugaison-imparfait-passe-simple", "Imparfait ou passé simple", fr, IMPARFAIT},
    {"conjugaison-imperatif", "L'impératif", fr, IMPERATIF},
    {"conjugaison-subjonctif", "Le subjonctif", fr, SUBJONCTIF},
    {"conjugaison-passe-compose", "Le passé composé", fr, PASSE_COMPOSE},
    {"conjugaison-autres", "Autres conjugaisons", fr, CONJUGAISON},
    {"apostrophe-elision", "Élision et apostrophe", fr, ELISION},
    {"accents", "Accents, tréma et cédille", fr, ACCENTS},
    {"majuscules", "Les majuscules", fr, MAJUSCULE},
    {"ponctuation", "La ponctuation", fr, PONCTUATION},
    {"paronymes", "Les paronymes", fr, PARONYME},
    {"mots-courants", "Les mots courants", fr, {}},
    {"mots-souvent-mal-ecrits", "Les mots souvent mal écrits", fr, MAL_ECRITS},
    {"syntaxe", "Construction de la phrase", fr, SYNTAXE},
    {"coquille", "Coquille de frappe", fr, COQUILLE},
    {"en-their-there-theyre", "there, their or they're", en, THEIR},
    {"en-its-its", "its or it's", en, ITS},
    {"en-your-youre", "your or you're", en, YOUR},
    {"en-to-too-two", "to, too or two", en, TO_TOO},
    {"en-then-than", "then or than", en, THEN_THAN},
    {"en-homophones-other", "Other homophones", en, HOMOPHONE},
    {"en-subject-verb-agreement", "Subject-verb agreement", en, SUBJECT_VERB},
    {"en-irregular-verbs", "Irregular verbs", en, IRREGULAR},
    {"en-verb-tenses", "Verb tenses", en, TENSES},
    {"en-plurals", "Plurals", en, PLURAL},
    {"en-articles", "Articles", en, ARTICLES},
    {"en-prepositions", "Prepositions", en, PREPOSITIONS},
    {"en-capitalization", "Capitalization", en, CAPITAL},
    {"en-apostrophes", "Apostrophes and possessives", en, APOSTROPHES},
    {"en-punctuation", "Punctuation", en, PUNCTUATION},
    {"en-word-order", "Word order", en, WORD_ORDER},
    {"en-spelling", "Spelling", en, SPELLING},
    {"en-typo", "Typo", en, TYPO},
};
// Adding or removing a row stops the build until this number is changed too.
static_assert(std::size(CATALOGUE) == 54);

// Typographic apostrophes become ASCII ones, then lowercase and single spaces.
std::string normaliser_regle(std::string_view rule) {
  std::string apostrophes;
  // Enough for the whole result: a typographic apostrophe takes three bytes in UTF-8 and its
  // replacement one, and other characters keep their bytes.
  apostrophes.reserve(rule.size());
  for (std::size_t pos = 0; pos < rule.size();) {
    // decoder_point moves pos forward, so the start is kept to copy the character's original bytes
    // unchanged.
    const std::size_t debut = pos;
    const char32_t c = decoder_point(rule, pos);
    if (c == U'\u2019' || c == U'\u2018')
      apostrophes.push_back('\'');
    else
      apostrophes.append(rule.substr(debut, pos - debut));
  }
  return espaces_normalises(minuscules(apostrophes));
}

}  // namespace

RuleCatalogue rule_catalogue() {
  return CATALOGUE;
}

// Tries exact ids before patterns, so an id passed back in gives the same id. The returned view
// points into the constant table, not into rule, and nullopt means that neither pass matched, as
// for an empty rule.
std::optional<std::string_view> catalogue_rule_id(std::string_view rule, bool english) {
  const std::string texte = normaliser_regle(rule);
  // This pass ignores the english flag: "en-typo" is recognised even when the caller asks for
  // French.
  for (const RegleCatalogue& ligne : CATALOGUE)
    if (texte == ligne.id) return ligne.id;
  const LangueRegle voulue = english ? en : fr;
  for (const RegleCatalogue& ligne : CATALOGUE) {
    if (ligne.langue != voulue) continue;
    // One pattern found anywhere in the text is enough. "imparfait du subjonctif" gives
    // "conjugaison-imparfait-passe-simple", because that row comes before the subjunctive one.
    for (std::string_view motif : ligne.patterns)
      if (texte.find(motif) != std::string::npos) return ligne.id;
  }
  return std::nullopt;
}

// Keeps the first non-empty piece between opening parentheses, so "Accord (sujet)" gives "accord".
// If there is no such piece, as in "((", the whole text is used, and an empty rule gives an empty
// key.
std::string rule_key(std::string_view rule) {
  std::string_view morceau = rule;
  for (std::size_t debut = 0; debut <= rule.size();) {
    // find returns npos, the largest size, when no parenthesis is left; min turns that into the
    // end of the text.
    const std::size_t fin = std::min(rule.find('(', debut), rule.size());
    if (fin > debut) {
      morceau = rule.substr(debut, fin - debut);
      break;
    }
    // Steps over the parenthesis. At the end of the text this makes debut larger than size, which
    // ends the loop.
    debut = fin + 1;
  }
  return minuscules(rogner(morceau));
}

// Answers for a raw rule name what rule_key_is_usable answers for a key already built.
bool has_rule_key(std::string_view rule) {
  return rule_key_is_usable(rule_key(rule));
}

// A single letter or digit of any script is enough. An empty key or one made of signs alone, such
// as "((", is refused.
bool rule_key_is_usable(std::string_view cle) {
  for (std::size_t pos = 0; pos < cle.size();) {
    const char32_t c = decoder_point(cle, pos);
    if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || est_alphabetique(c) || est_numerique(c)) return true;
  }
  return false;
}

// Strips only these four signs and white space, so a final "?" or "!" stays. The result is a view,
// while trim_word returns a string of its own.
std::string_view trim_punctuation(std::string_view texte) {
  return rogner_si(texte, [](char32_t c) { return c == U',' || c == U'.' || c == U':' || c == U';' || est_espace_blanc(c); });
}

std::string trim_word(std::string_view mot) {
  return std::string(trim_punctuation(mot));
}

// A line break stops the trimming, so blanks lying beyond it are kept along with it.
std::string_view trim_horizontal(std::string_view texte) {
  return rogner_si(texte, [](char32_t c) { return est_espace_blanc(c) && !est_saut_de_ligne(c); });
}

}  // namespace vartel::core
