#pragma once
// What the application keeps for the whole process, in one place: each slot with the lock
// that guards it, made at its first use. The code that reads and writes a slot lives beside
// its record (donnees/reglages.cpp, donnees/donnees.cpp, fenetre/vues/corriger.cpp,
// demarrage/panique.cpp).
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

#include "donnees/donnees.h"
#include "donnees/reglages.h"

namespace vartel::coquille::processus {

// The settings, loaded from the data folder (REGLAGES).
MagasinReglages& reglages();

// The journal's lock over the data folder (init_verrou_journal).
VerrouJournal& verrou_journal();

// The display-name cache, read from the data folder (verrou_nom_affiche).
struct NomAffiche {
  std::mutex mutex;
  std::optional<NomEnCache> nom = charger_nom_affiche();
};
NomAffiche& nom_affiche();

// When the last correction's progress was shared (prendre_creneau_partage). Never destroyed:
// a correction thread may still take the slot while the process ends.
struct DernierPartage {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> instant;
};
DernierPartage& dernier_partage();

// The handler that was in place before installer_crochet_panique.
std::terminate_handler& crochet_precedent();

}  // namespace vartel::coquille::processus
