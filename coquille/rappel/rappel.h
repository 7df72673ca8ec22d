#pragma once
// The Monday reminder: on Mondays from 09:00 local time, once per date, a notice of the
// week's mistakes that then opens the journal view of the running program.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "donnees/reglages.h"
#include "vartel/core/journal.h"
#include "vartel/plateforme/notifications.h"

namespace vartel::coquille {

inline constexpr const char* kTitreRappel = "Tes fautes de la semaine";
inline constexpr const char* kApplicationRappel = "Vartel";

// The notice for a week of `groupes` rules; none when the week has no mistakes.
std::optional<plateforme::Notification> notification_rappel(std::size_t groupes);

// The local day of the reminder when it is due: Monday, at or after 09:00:00 local time,
// and not the date already in `dernier_recap`. `biais_minutes` counts as the system's
// bias does: local seconds = UTC seconds - biais_minutes x 60 (UTC+2 is -120).
std::optional<std::string> jour_de_rappel(std::int64_t secondes_utc, std::int32_t biais_minutes,
                                          std::string_view dernier_recap);

// The local bias at that instant from the C library's time zone, daylight time included.
std::int32_t biais_local_minutes(std::int64_t secondes_utc);

// What one pass of the reminder uses; the defaults are the process's own.
struct OutilsRappel {
  std::function<std::int64_t()> secondes_utc;
  std::function<std::int32_t(std::int64_t)> biais_minutes = biais_local_minutes;
  MagasinReglages* reglages = nullptr;
  std::function<std::vector<core::JournalEntry>()> journal;
  std::function<Resultat<void>(const plateforme::Notification&)> montrer;
  std::function<void()> ouvrir_journal;  // hands "journal" to the running instance
  std::function<void()> lancer_rattrapage;
};

// The process's settings, journal, notification service and hand-off file.
OutilsRappel outils_rappel(std::function<void()> lancer_rattrapage);

enum class IssueRappel {
  PasDu,        // not Monday morning yet, or already done this date
  SansFautes,   // date stored, no notice
  Montre,       // notice shown, date stored, journal asked for
  NonMontre,    // the notice failed: the date stays open for the next pass
};

// One pass: the catch-up, then the reminder when it is due.
IssueRappel passe_rappel(const OutilsRappel& outils);

// Thread body, started once by the program entry: a pass at once, then one every 600
// seconds after the end of the previous one, until the process ends.
void rappel_hebdo(std::function<void()> lancer_rattrapage);

}  // namespace vartel::coquille
