#pragma once
// Learning-journal records and their JSON forms.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/resultat.h"

namespace vartel::core {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the journal's epoch.
inline constexpr double EPOQUE_JOURNAL_UNIX = 978'307'200.0;
inline constexpr double SECONDES_PAR_JOUR = 86'400.0;
// The journal file keeps the newest records up to this count.
inline constexpr std::size_t JOURNAL_MAX = 5'000;
// ... and within this many bytes, the most its reader takes.
inline constexpr std::size_t JOURNAL_OCTETS_MAX = std::size_t{32} << 20;

enum class Severity : std::uint8_t { major = 0, minor = 1 };

std::string_view severity_text(Severity s);
std::optional<Severity> severity_from_text(std::string_view texte);

struct JournalEntry {
  double date = 0.0;  // seconds since 2001-01-01 UTC
  std::string language;
  std::string rule;
  std::string why;
  std::string before;
  std::string after;
  Severity severity = Severity::major;

  bool operator==(const JournalEntry&) const = default;
};

// The stored record: a journal entry with the sentence in which the mistake stood.
struct EntreePhrase {
  JournalEntry entree;
  std::string phrase;

  bool operator==(const EntreePhrase&) const = default;
};

// Readers. A key given twice, a missing required key or a value of the wrong type is an
// error; unknown keys are skipped. An integer date of any size reads as the nearest float;
// a number beyond the float range is refused.
Resultat<JournalEntry> lire_journal_entry(std::string_view json);  // object or array form
Resultat<EntreePhrase> lire_entree_phrase(std::string_view json);  // object form only

// Whole journal files: a JSON array; one bad record fails the whole list.
Resultat<std::vector<JournalEntry>> lire_journal(std::string_view json);
Resultat<std::vector<EntreePhrase>> lire_journal_phrases(std::string_view json);
// For the merge: every form `lire_journal` accepts; array records get an empty phrase.
Resultat<std::vector<EntreePhrase>> lire_journal_pour_fusion(std::string_view json);

// Writers: compact JSON, keys date, language, rule, why, before, after, severity, phrase.
std::string ecrire_entree_phrase(const EntreePhrase& e);
std::string ecrire_journal(std::span<const EntreePhrase> entrees);
// Shortest round-trip decimal digits, never an exponent, ".0" on integral values.
// A non-finite date has no JSON form: NaN is written as 0.0, infinities as the largest finite value.
std::string ecrire_date(double date);

// A merge: the records to write, and how many new ones were refused.
struct FusionJournal {
  std::vector<EntreePhrase> entrees;
  std::size_t refusees = 0;
};

// The stored records followed by the new ones, cut from the front to the newest JOURNAL_MAX
// whose file (ecrire_journal) fits in JOURNAL_OCTETS_MAX. A new record whose file would not
// fit even alone is refused: no stored record is dropped to make room for it.
FusionJournal fusionner_journal(std::vector<EntreePhrase> stockees, std::span<const EntreePhrase> nouvelles);

}  // namespace vartel::core
