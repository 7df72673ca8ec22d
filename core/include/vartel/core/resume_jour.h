#pragma once
// Per-day counters uploaded by progress sharing (never any text) and the decisions of the
// catch-up of earlier days over its state.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vartel/core/journal.h"

namespace vartel::core {

inline constexpr std::size_t MAX_REGLES_PAR_JOUR = 50;
inline constexpr std::size_t MAX_JOURS_PAR_RATTRAPAGE = 20;
inline constexpr std::int64_t ATTENTE_APRES_ECHEC = 3'600;

struct RuleDayCount {
  std::uint32_t n = 0;
  Severity gravite = Severity::minor;

  nlohmann::json to_value() const;  // {"gravite": ..., "n": ...}
  bool operator==(const RuleDayCount&) const = default;
};

struct DaySummary {
  std::string jour;    // YYYY-MM-DD, as given
  std::string langue;  // most frequent language of the day, empty when none
  std::map<std::string, RuleDayCount> regles;  // at most 50, ordered by key

  nlohmann::json to_value() const;  // {"jour": ..., "langue": ..., "regles": {...}}
};

// The catch-up state, as kept in the catch-up file.
struct Etat {
  std::string compte;           // account the state belongs to
  std::string frontiere;        // only days strictly before it are caught up
  std::set<std::string> envoyes;  // days sent or settled
  std::int64_t reprise = 0;     // Unix seconds before which no catch-up starts

  bool operator==(const Etat&) const = default;
};

enum class UploadStatus : std::uint8_t { Ok = 0, Throttled = 1, Rejected = 2, Unauthorized = 3, ServerError = 4 };

// Days since 1970-01-01 of a proleptic Gregorian date; saturates on extreme years.
std::int64_t days_from_civil(std::int64_t annee, std::uint32_t mois, std::uint32_t jour);
// The UTC day of a journal date, YYYY-MM-DD (year on at least four digits).
std::string day_string(double date);
std::set<std::string> journal_days(std::span<const JournalEntry> entrees);

// The record reduced to its catalogue id, date, language and severity; nothing without an id.
std::optional<JournalEntry> anonymise_entry(const JournalEntry& entree);
DaySummary summarise_day(std::span<const JournalEntry> entrees, std::string_view jour);
DaySummary day_summary(std::span<const JournalEntry> entrees, std::string_view jour);
std::optional<nlohmann::json> day_payload(std::span<const JournalEntry> entrees, std::string_view jour);

// The stored state when it belongs to `compte`; otherwise a new one whose frontier is today, or the
// earlier of today and `second` when given. The caller passes `second` only when there was no stored
// state and the journal has recent days, so a change of account starts over from today.
Etat sync_state_for(const std::optional<Etat>& stocke, std::string_view compte, std::string_view aujourdhui,
                    std::optional<std::string_view> second);
// The form the account side calls: `second` counts only when there is no stored state and
// `recent` says the journal has recent days.
Etat sync_state_for(const std::optional<Etat>& stocke, std::string_view compte, std::string_view aujourdhui,
                    bool recent, std::string_view second);
bool has_day_in_range(const std::set<std::string>& jours, std::string_view depuis, std::string_view jusqua);
std::vector<std::string> unsent_days(const std::set<std::string>& jours, const Etat& etat);
std::vector<std::string> pending_days(const std::set<std::string>& jours, const Etat& etat, bool partage,
                                      std::int64_t maintenant);
UploadStatus classify_upload_status(std::uint16_t statut, std::string_view corps);
bool record_upload_outcome(UploadStatus classe, std::string_view jour, Etat& etat, std::int64_t maintenant);
bool all_days_sent(const std::set<std::string>& jours, const std::optional<Etat>& etat,
                   const std::optional<std::string>& compte, bool partage);

}  // namespace vartel::core
