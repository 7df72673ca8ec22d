#pragma once
// What the account module keeps for the whole process, in one place: each slot with the lock
// that guards it, made at its first use. The code that reads and writes a slot lives beside
// its record (session.cpp, code_court.cpp, services.cpp, coffre.cpp, progression.cpp,
// connexion.cpp).
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "vartel/compte/coffre.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/services.h"
#include "vartel/compte/session.h"

namespace vartel::compte::processus {

// The session record, handed out by verrou_session.
struct Session {
  std::mutex mutex;
  EtatSession etat;
};
Session& session();

// The data folder the session was loaded from (charger_session).
struct DossierSession {
  std::mutex mutex;
  std::optional<std::filesystem::path> chemin;
};
DossierSession& dossier_session();

// Held across every store, read-back and delete of the vault entry.
std::mutex& verrou_coffre();

// The vault entry's factory, when one replaces the system's (remplacer_coffre).
struct Coffre {
  std::mutex mutex;
  FabriqueCoffre fabrique;
};
Coffre& coffre();

// The services the module calls (installer_services).
struct Services {
  std::mutex mutex;
  ServicesCompte services = services_par_defaut();
};
Services& services();

// The short-code sign-in's timings (regler_code_court).
struct CodeCourt {
  std::mutex mutex;
  ReglagesCodeCourt reglages;
};
CodeCourt& code_court();

// Held, with the file's own lock, across each read and write of the catch-up state.
std::mutex& verrou_rattrapage();
// Whether a catch-up run is under way.
std::atomic<bool>& rattrapage_en_cours();

// Whether the vartel:// handler is installed, so that the browser can bring the sign-in back.
std::atomic<bool>& schema_pose();

}  // namespace vartel::compte::processus
