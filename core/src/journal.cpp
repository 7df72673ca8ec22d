/*
 * Reads journal records from JSON, writes them back, and merges new records into stored ones
 * within a count limit and a byte limit. Each public reader passes its text through
 * lire_json_strict, then hands every record to the converter for the shapes it accepts; in a list,
 * the first bad record fails the whole reading. Writing goes through ecrire_entree for a single
 * record and for a journal alike. The merge measures records with that same writer, so its byte
 * count matches what ecrire_journal produces for the records it keeps.
 */
#include "vartel/core/journal.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "vartel/core/champs_json.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/requete.h"

namespace vartel::core {

using nlohmann::json;

namespace {

// The fields of a journal record; a key given twice is refused only among these.
const std::initializer_list<std::string_view> kChampsEntree = {"date",   "language", "rule",     "why",
                                                                    "before", "after",    "severity", "phrase"};

Resultat<double> lire_date(const json& v) { return lire_nombre(v, "date"); }

Resultat<Severity> lire_severite(const json& v) {
  if (v.is_string())
    if (const auto s = severity_from_text(v.get_ref<const std::string&>())) return *s;
  return echec(std::string("severity : \"major\" ou \"minor\" attendu"));
}

// One field of the object form: required, or its default when `defaut` is given.
Resultat<std::string> champ_texte(const json& objet, const char* nom, const char* defaut) {
  const auto it = objet.find(nom);
  // The default covers only a missing key; a value that is present goes to lire_texte whatever its
  // type, null included.
  if (it == objet.end()) {
    if (defaut == nullptr) return echec(std::string("clé manquante : ") + nom);
    return std::string(defaut);
  }
  return lire_texte(*it, nom);
}

Resultat<JournalEntry> entree_objet(const json& objet) {
  JournalEntry e;
  const auto date = objet.find("date");
  if (date == objet.end()) return echec(std::string("clé manquante : date"));
  VARTEL_PRENDRE(e.date, lire_date(*date));
  // A null `defaut` marks a required key, so "why" is the only text here that may be missing.
  // Adding a text field means one more row, plus its name in kChampsEntree if repeats are to be
  // refused.
  struct Champ {
    const char* nom;
    std::string JournalEntry::*membre;
    const char* defaut;
  };
  static constexpr Champ champs[] = {{"language", &JournalEntry::language, nullptr},
                                     {"rule", &JournalEntry::rule, nullptr},
                                     {"why", &JournalEntry::why, ""},
                                     {"before", &JournalEntry::before, nullptr},
                                     {"after", &JournalEntry::after, nullptr}};
  for (const Champ& c : champs) {
    VARTEL_PRENDRE(e.*c.membre, champ_texte(objet, c.nom, c.defaut));
  }
  // Without this key the entry keeps the severity that JournalEntry starts with; a present but
  // unknown value fails the record.
  if (const auto s = objet.find("severity"); s != objet.end()) {
    VARTEL_PRENDRE(e.severity, lire_severite(*s));
  }
  return e;
}

// Order is date, language, rule, why, before, after, then an optional severity. Unlike the object
// form, "why" cannot be left out, because the later fields are found by position.
Resultat<JournalEntry> entree_tableau(const json& tableau) {
  if (tableau.size() < 6 || tableau.size() > 7)
    return echec(std::string("enregistrement en tableau : 6 ou 7 éléments attendus"));
  JournalEntry e;
  VARTEL_PRENDRE(e.date, lire_date(tableau[0]));
  static constexpr std::pair<const char*, std::string JournalEntry::*> champs[] = {
      {"language", &JournalEntry::language}, {"rule", &JournalEntry::rule},     {"why", &JournalEntry::why},
      {"before", &JournalEntry::before},     {"after", &JournalEntry::after}};
  for (std::size_t i = 0; i < std::size(champs); ++i) {
    // The date holds slot 0, hence the shift by one: "before" is row 3 of the table and is read
    // from element 4.
    VARTEL_PRENDRE(e.*champs[i].second, lire_texte(tableau[i + 1], champs[i].first));
  }
  if (tableau.size() == 7) {
    VARTEL_PRENDRE(e.severity, lire_severite(tableau[6]));
  }
  return e;
}

Resultat<JournalEntry> entree_valeur(const json& v) {
  if (v.is_object()) return entree_objet(v);
  if (v.is_array()) return entree_tableau(v);
  return echec(std::string("enregistrement : objet ou tableau attendu"));
}

// Stricter than the merge reader: the array form is refused, as it has no place for a phrase. A
// missing phrase becomes an empty one.
Resultat<EntreePhrase> entree_phrase_valeur(const json& v) {
  if (!v.is_object()) return echec(std::string("enregistrement : objet attendu"));
  VARTEL_PRENDRE(auto entree, entree_objet(v));
  VARTEL_PRENDRE(auto phrase, champ_texte(v, "phrase", ""));
  return EntreePhrase{std::move(entree), std::move(phrase)};
}

// The merge keeps every record the journal reader accepts: a "phrase" that is not text is
// dropped rather than setting the whole journal aside.
Resultat<EntreePhrase> entree_fusion_valeur(const json& v) {
  VARTEL_PRENDRE(auto entree, entree_valeur(v));
  std::string phrase;
  if (v.is_object()) {
    if (const auto p = v.find("phrase"); p != v.end() && p->is_string()) phrase = p->get<std::string>();
  }
  return EntreePhrase{std::move(entree), std::move(phrase)};
}

template <class T, class Lire>
Resultat<std::vector<T>> lire_liste(std::string_view texte, Lire lire) {
  VARTEL_PRENDRE(const auto valeur, lire_json_strict(texte, kChampsEntree));
  if (!valeur.is_array()) return echec(std::string("journal : tableau attendu"));
  std::vector<T> liste;
  liste.reserve(valeur.size());
  for (std::size_t i = 0; i < valeur.size(); ++i) {
    auto element = lire(valeur[i]);
    // Positions count from zero, so a fault in the first record is reported as number 0.
    if (!element) return echec("enregistrement " + std::to_string(i) + " : " + element.erreur());
    liste.push_back(std::move(*element));
  }
  return liste;
}

// The return type is taken from `lire`, so one template serves both record types and a parsing
// failure comes back in the same Resultat type.
template <class Lire>
auto lire_un(std::string_view texte, Lire lire) -> decltype(lire(std::declval<const json&>())) {
  VARTEL_PRENDRE(const auto valeur, lire_json_strict(texte, kChampsEntree));
  return lire(valeur);
}

void ecrire_entree(std::string& sortie, const EntreePhrase& p) {
  const JournalEntry& e = p.entree;
  bool premier = true;
  sortie.push_back('{');
  serialize_key(sortie, premier, "date");
  sortie += ecrire_date(e.date);
  serialize_string_field(sortie, premier, "language", e.language);
  serialize_string_field(sortie, premier, "rule", e.rule);
  serialize_string_field(sortie, premier, "why", e.why);
  serialize_string_field(sortie, premier, "before", e.before);
  serialize_string_field(sortie, premier, "after", e.after);
  serialize_string_field(sortie, premier, "severity", severity_text(e.severity));
  serialize_string_field(sortie, premier, "phrase", p.phrase);
  sortie.push_back('}');
}

}  // namespace

std::string_view severity_text(Severity s) {
  return s == Severity::minor ? "minor" : "major";
}

std::optional<Severity> severity_from_text(std::string_view texte) {
  if (texte == "major") return Severity::major;
  if (texte == "minor") return Severity::minor;
  return std::nullopt;
}

Resultat<JournalEntry> lire_journal_entry(std::string_view json) {
  return lire_un(json, entree_valeur);
}

Resultat<EntreePhrase> lire_entree_phrase(std::string_view json) {
  return lire_un(json, entree_phrase_valeur);
}

Resultat<std::vector<JournalEntry>> lire_journal(std::string_view json) {
  return lire_liste<JournalEntry>(json, entree_valeur);
}

Resultat<std::vector<EntreePhrase>> lire_journal_phrases(std::string_view json) {
  return lire_liste<EntreePhrase>(json, entree_phrase_valeur);
}

Resultat<std::vector<EntreePhrase>> lire_journal_pour_fusion(std::string_view json) {
  return lire_liste<EntreePhrase>(json, entree_fusion_valeur);
}

// The shortest digits that read back to the same value, placed as serde's writer places them:
// plain decimals while the point falls within 16 digits of the first one and no further than
// four zeros after it, an exponent beyond (1e16, 1.5e-7); an integral value ends with ".0".
std::string ecrire_date(double date) {
  // JSON has no NaN or infinity: NaN is written as zero, and an infinity as the largest finite
  // double of the same sign.
  if (std::isnan(date)) date = 0.0;
  constexpr double plus_grand = std::numeric_limits<double>::max();
  if (std::isinf(date)) date = date > 0 ? plus_grand : -plus_grand;
  if (date == 0.0) return std::signbit(date) ? "-0.0" : "0.0";
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
  // the conversion cannot run out of room.
  std::array<char, 32> tampon{};
  const auto fin = std::to_chars(tampon.data(), tampon.data() + tampon.size(), date, std::chars_format::scientific).ptr;
  const std::string_view sci(tampon.data(), static_cast<std::size_t>(fin - tampon.data()));
  const bool negatif = sci.front() == '-';
  const std::size_t e = sci.find('e');
  std::string chiffres;
  for (char c : sci.substr(negatif ? 1 : 0, e - (negatif ? 1 : 0)))
    if (c != '.') chiffres.push_back(c);
  int exposant = 0;
  // from_chars refuses a leading '+', so it is stepped over; a '-' is left for it to read.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exposant);
  const int longueur = static_cast<int>(chiffres.size());
  const int point = exposant + 1;  // digits before the decimal point
  std::string texte = negatif ? "-" : "";
  if (point >= longueur && point <= 16) {
    // 1500 arrives as "1.5e+03": digits "15", point 4, so two zeros are added and the result is
    // "1500.0".
    texte += chiffres + std::string(static_cast<std::size_t>(point - longueur), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    // 12.5 has digits "125" and point 2, which splits them into "12" and "5".
    texte += chiffres.substr(0, static_cast<std::size_t>(point)) + "." + chiffres.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // 0.00015 has digits "15" and point -3, so three zeros follow "0.".
    texte += "0." + std::string(static_cast<std::size_t>(-point), '0') + chiffres;
  } else {
    texte += chiffres.substr(0, 1);
    if (longueur > 1) texte += "." + chiffres.substr(1);
    // to_string drops the plus sign and the padding zero that to_chars writes: "1e+16" becomes
    // "1e16" and "1.5e-07" becomes "1.5e-7".
    texte += "e" + std::to_string(exposant);
  }
  return texte;
}

std::string ecrire_entree_phrase(const EntreePhrase& e) {
  std::string sortie;
  ecrire_entree(sortie, e);
  return sortie;
}

std::string ecrire_journal(std::span<const EntreePhrase> entrees) {
  std::string sortie = "[";
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    if (i > 0) sortie.push_back(',');
    ecrire_entree(sortie, entrees[i]);
  }
  sortie.push_back(']');
  return sortie;
}

// Age is judged by position alone: `stockees` must run from oldest to newest, and `nouvelles` are
// appended after it in their own order. Dates are not compared and duplicates are kept. The result
// is an unbroken run ending at the newest record.
FusionJournal fusionner_journal(std::vector<EntreePhrase> stockees, std::span<const EntreePhrase> nouvelles) {
  FusionJournal fusion;
  // The written size of each record, computed once: the oldest records are cut by it.
  std::vector<std::size_t> tailles;
  tailles.reserve(stockees.size() + nouvelles.size());
  for (const auto& e : stockees) tailles.push_back(ecrire_entree_phrase(e).size());
  for (const auto& e : nouvelles) {
    const std::size_t n = ecrire_entree_phrase(e).size();
    // The 2 stands for the brackets of a journal holding just this record. One that cannot fit
    // even alone is counted in `refusees` and skipped, so it does not push out the others.
    if (n + 2 > JOURNAL_OCTETS_MAX) {
      ++fusion.refusees;
      continue;
    }
    // Both vectors grow together, because the cut below relies on tailles[i] being the size of
    // stockees[i].
    stockees.push_back(e);
    tailles.push_back(n);
  }
  std::size_t premier = stockees.size() > JOURNAL_MAX ? stockees.size() - JOURNAL_MAX : 0;
  // From the newest back, the records whose file stays readable.
  std::size_t octets = 2, debut = stockees.size();
  while (debut > premier) {
    // `octets` starts with the two brackets, and each record but the newest adds a comma. With
    // sizes 100, 200, 300 and a limit of 510, the total goes 302, 503, then 604 would pass it, so
    // the oldest is cut.
    const std::size_t n = tailles[debut - 1] + (debut < stockees.size() ? 1 : 0);
    // Stops at the first record that does not fit, even if a smaller, older one would, so the
    // history has no gap.
    if (octets + n > JOURNAL_OCTETS_MAX) break;
    octets += n;
    --debut;
  }
  stockees.erase(stockees.begin(), stockees.begin() + static_cast<std::ptrdiff_t>(debut));
  fusion.entrees = std::move(stockees);
  return fusion;
}

}  // namespace vartel::core
