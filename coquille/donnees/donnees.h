#pragma once
// The per-user data folder and the process-wide records made from it.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/core/journal.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/resultat.h"

namespace vartel::coquille {

inline constexpr const char* kDossierIntrouvable = "dossier de données introuvable";

// local application data / brumelis / Vartel / data. Looks at no disk and creates nothing.
Resultat<std::filesystem::path> dossier_donnees(const plateforme::Dossiers& dossiers);
Resultat<std::filesystem::path> dossier_donnees();
// The same, none when it cannot be found: for the records that then live in memory only.
std::optional<std::filesystem::path> dossier_donnees_connu();

// Creates the data folder (0700) and its parents.
Resultat<void> creer_dossier_donnees(const std::filesystem::path& dossier);
// Creates the data folder, then writes "1\n" to its file `nom`: a step the user went through.
// On failure, "<that file> : <the system's text>".
Resultat<void> ecrire_marqueur(const std::filesystem::path& dossier, std::string_view nom);

// A lock held around every read and rewrite of the journal, over the data folder it was
// made with (none when it could not be found), with the records that are still to be written
// (another process held the file too long).
class VerrouJournal {
 public:
  explicit VerrouJournal(std::optional<std::filesystem::path> dossier) : dossier_(std::move(dossier)) {}

  struct Garde {
    std::unique_lock<std::mutex> verrou;
    const std::optional<std::filesystem::path>& dossier;
    std::vector<core::EntreePhrase>& en_attente;
  };
  Garde prendre() { return Garde{std::unique_lock(mutex_), dossier_, en_attente_}; }

 private:
  std::mutex mutex_;
  const std::optional<std::filesystem::path> dossier_;
  std::vector<core::EntreePhrase> en_attente_;
};

// The process-wide journal lock, made with dossier_donnees() on first use.
VerrouJournal& init_verrou_journal();

// The cached display name of "nom-affiche.json".
struct NomEnCache {
  std::string email;
  std::string nom;
};

// Reads "nom-affiche.json" in `dossier`: none when missing, unreadable or not exactly an
// object with both fields as text; a file that is there but not such a record is set aside.
std::optional<NomEnCache> lire_nom_affiche(const std::filesystem::path& dossier);
// The same in the data folder, none without one: the cache's initial value.
std::optional<NomEnCache> charger_nom_affiche();

struct GardeNomAffiche {
  std::unique_lock<std::mutex> verrou;
  std::optional<NomEnCache>& nom;
};
// The process-wide display-name cache, read once from the data folder on first use (the
// start does it, before the window); later changes go to the file and the cache together.
GardeNomAffiche verrou_nom_affiche();

}  // namespace vartel::coquille
