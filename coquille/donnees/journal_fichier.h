#pragma once
// The learning journal's file "journal.json" in the data folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "donnees/donnees.h"
#include "vartel/core/explications.h"
#include "vartel/core/journal.h"

namespace vartel::coquille {

// Now as a journal date: seconds since 2001-01-01 UTC; a clock before 1970 gives 0.0.
double date_maintenant();
double date_journal(std::chrono::system_clock::time_point instant);

// The journal's records, read under the journal lock; empty when there is no folder or the
// file is missing or does not parse as a whole.
std::vector<core::JournalEntry> charger_journal(VerrouJournal& verrou);
std::vector<core::JournalEntry> charger_journal();

// The stored records with their sentences, read without the lock; empty as above.
std::vector<core::EntreePhrase> charger_journal_phrases(const std::filesystem::path& dossier);

// The status line of an append whose records wait for the next one.
inline constexpr std::string_view kJournalOccupe =
    "Journal occupé par un autre Vartel : ces fautes y seront notées à la prochaine correction.";
// How long an append waits for another process's hold on the journal file.
inline constexpr std::chrono::milliseconds kAttenteJournal{1000};

// Records the retained explanations of a finished correction ("fr" or "en", the text that
// was sent) at the end of the journal, keeping the newest 5,000 records. Nothing is touched
// when no record results. Every stored form is kept; a file that exists but cannot be read
// is set aside (and said on stderr) before the new file is written; a record too large for
// the file alone is refused, said on stderr. Failures are printed as "journal : {}".
// When another process holds the journal file past `attente`, the records are kept, and
// written first by the next append (one with no explanations too); kJournalOccupe is
// returned then.
std::optional<std::string> ajouter_au_journal(VerrouJournal& verrou, std::span<const core::Explanation> retenues,
                                              std::string_view langue, std::string_view texte,
                                              std::chrono::milliseconds attente = kAttenteJournal);
std::optional<std::string> ajouter_au_journal(std::span<const core::Explanation> retenues, std::string_view langue,
                                              std::string_view texte);

}  // namespace vartel::coquille
