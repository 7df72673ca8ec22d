#pragma once
// What the account side asks of the rest of the program: the session, the data folder, the
// settings and the journal. The program installs the real ones at start; tests their own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vartel/core/journal.h"

namespace vartel::compte {

struct ServicesCompte {
  // The access token (environment code, else the session's).
  std::function<std::optional<std::string>()> jeton_acces;
  // The service root without "/v1".
  std::function<std::string()> racine_api;
  // The signed-in e-mail of the session, none when signed out or unknown.
  std::function<std::optional<std::string>()> email_session;
  // Signs out (revocation, vault and "compte.json"); returns at once.
  std::function<void()> fermer_session;
  // Writes or removes the display-name cache (file and memory).
  std::function<void(std::optional<std::string> nom, std::optional<std::string> email)> ecrire_nom_affiche;
  // The data folder, none when it cannot be found.
  std::function<std::optional<std::filesystem::path>()> dossier_donnees;
  // The user's Downloads folder, else the profile folder; none when neither is known.
  std::function<std::optional<std::filesystem::path>()> dossier_telechargements;
  // Current `partager_progression` setting.
  std::function<bool()> partage_progression;
  // The journal's records, read under the journal lock.
  std::function<std::vector<core::JournalEntry>()> charger_journal;
  // Unix seconds now.
  std::function<std::int64_t()> maintenant;
  // Time limit of one progress upload.
  std::chrono::milliseconds limite_progression{10'000};
};

// Defaults: the session (token, e-mail, sign-out), core's root, XDG Downloads, the system clocks,
// sharing on; the rest answer nothing until the program installs them.
ServicesCompte services_par_defaut();
// Replaces the process-wide services (at start, before any thread).
void installer_services(ServicesCompte services);
// A copy of the process-wide services.
ServicesCompte services();

// XDG_DOWNLOAD_DIR of the user-dirs.dirs file in the config folder, else the home folder.
std::optional<std::filesystem::path> telechargements_xdg();

}  // namespace vartel::compte
