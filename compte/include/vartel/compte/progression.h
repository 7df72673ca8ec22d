#pragma once
// Progress sharing: the live upload of today's counters after a correction, the catch-up of
// earlier days in runs of at most 20, and the catch-up state file "rattrapage.json".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vartel/core/journal.h"
#include "vartel/core/resume_jour.h"
#include "vartel/resultat.h"

namespace vartel::compte {

using core::Etat;

inline constexpr std::string_view kDebutPartage = "2026-11-09";

struct DateCivile {
  std::int64_t annee = 1970;
  std::uint32_t mois = 1;
  std::uint32_t jour = 1;
  std::uint32_t jour_semaine = 3;  // Monday = 0
  bool operator==(const DateCivile&) const = default;
};

// The UTC date of Unix seconds (proleptic Gregorian, floor division for negative times).
DateCivile date_civile(std::int64_t secondes);
std::string date_iso(std::int64_t secondes);

// The file's exact form, and its strict reading (none for anything else).
std::string texte_etat(const Etat& etat);
std::optional<Etat> lire_etat(std::string_view texte);

// The state of "rattrapage.json" in `dossier` brought up to date with the account and the
// journal, rewritten when it changed. The whole read-modify-write holds the process lock and
// the file lock, so writers never interleave.
Etat charger_etat_rattrapage(const std::filesystem::path& dossier, std::string_view email,
                             const std::vector<core::JournalEntry>& journal, std::int64_t maintenant);
// Replaces the file under the same locks; errors are dropped.
void ecrire_etat_rattrapage(const std::filesystem::path& dossier, const Etat& etat);

// The failure of one upload: an answer of 300 or more (status and body), or none at all.
struct EchecEnvoi {
  std::optional<std::uint16_t> statut;  // none: no answer
  std::string corps;
};

// One POST of `corps` with, in order, "Authorization", "X-Vartel-Action", "X-Vartel-Plateforme"
// and "X-Vartel-Version"; below 300 is success.
Resultat<void, EchecEnvoi> poster_progression(std::string_view url, std::string_view jeton,
                                              const nlohmann::json& corps,
                                              std::chrono::milliseconds limite = std::chrono::milliseconds(10'000));
// The class of an upload's outcome; a redirect is a server failure.
core::UploadStatus classe_envoi(const Resultat<void, EchecEnvoi>& issue);

// Thread body: today's counters, after bringing the state file up to date.
void envoyer_progression();

// True when every day is settled for the signed-in account with sharing on; else may start
// the catch-up thread (at most one at a time).
bool lancer_rattrapage();
// One catch-up run over the journal snapshot, with the clock read once at its start.
void rattraper_progression(std::filesystem::path dossier, std::string email, std::vector<core::JournalEntry> journal,
                           std::string jeton);
// True while a catch-up run is under way.
bool rattrapage_en_cours();

}  // namespace vartel::compte
