#pragma once
// The user's settings: one record per process behind one lock, kept in "reglages.json".
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/resultat.h"

namespace vartel::coquille {

struct Reglages {
  std::string cible_traduction = "en";
  std::string langue_correction = "auto";
  std::string ton = "shorter";
  std::map<std::string, std::vector<std::string>> exemples;  // by channel key
  std::map<std::string, std::string> raccourcis;             // by gesture name
  std::optional<std::string> touche_valider;
  std::optional<std::string> touche_fermer;
  bool partager_progression = true;
  std::vector<std::string> dictionnaire;
  std::string dernier_recap;

  bool operator==(const Reglages&) const = default;
};

Reglages reglages_par_defaut();

// The file's text to a record; any fault (not one object, a wrong type, a key given twice,
// trailing characters) refuses the whole text.
Resultat<Reglages> lire_reglages(std::string_view texte);

// The file's pretty form: two-space indents, map keys in byte order, no final line feed.
std::string ecrire_reglages(const Reglages& reglages);

// Writes "reglages.json" in `dossier` (created when missing) through a temporary file.
// Errors read "réglages : {}".
Resultat<void> enregistrer_reglages(const Reglages& reglages, const std::filesystem::path& dossier);

// How long a save waits for another process's hold on the settings file.
inline constexpr std::chrono::milliseconds kAttenteReglages{1000};
inline constexpr std::string_view kReglagesOccupes =
    "Réglages occupés par un autre Vartel : ton changement sera enregistré au prochain.";

// The settings record with the data folder it is saved in (none: memory only).
class MagasinReglages {
 public:
  // Loads "reglages.json" from `dossier`: missing, unreadable or unparsable gives the
  // defaults; a file that exists but cannot be used is set aside before the first save.
  explicit MagasinReglages(std::optional<std::filesystem::path> dossier);

  class Garde {
   public:
    Reglages& reglages;
    const std::optional<std::filesystem::path>& dossier;

   private:
    friend class MagasinReglages;
    Garde(MagasinReglages& m) : reglages(m.reglages_), dossier(m.dossier_), verrou_(m.mutex_) {}
    std::unique_lock<std::mutex> verrou_;
  };

  Garde verrouiller() { return Garde(*this); }
  Reglages copie();
  // The save rule of every writer: lock, change, save, unlock. With a data folder the change
  // is made to the file's current record, read under a file lock that keeps other processes
  // out (waited for at most kAttenteReglages), so that no process loses another's changes.
  // A failure is printed on stderr and the change stays in memory; one made while another
  // process held the file is written with the next save.
  void modifier(const std::function<void(Reglages&)>& changement);
  // From now on changes stay in memory (the preview run writes nothing but its images).
  void sans_ecriture();
  // The status line of the last change that waits because another process held the file,
  // once (the window shows it).
  std::optional<std::string> prendre_avertissement();

 private:
  void charger_reglages();
  Resultat<void> sauver_verrouille(const std::function<void(Reglages&)>& changement);
  // The file's record, under the file lock; none when it exists but was not set aside.
  Resultat<std::optional<Reglages>> relire_verrouille();

  std::mutex mutex_;
  Reglages reglages_;
  std::optional<std::filesystem::path> dossier_;
  // The record as it was before changes still to be written (another process held the file).
  std::optional<Reglages> avant_attente_;
  std::optional<std::string> avertissement_;
  bool ecriture_ = true;
};

// The process-wide settings, loaded from the data folder at first use.
MagasinReglages& REGLAGES();
MagasinReglages::Garde verrouiller_reglages();
Reglages reglages_actuels();

// The style-examples editor: one example per line, blank lines dropped.
std::vector<std::string> exemples_depuis_editeur(std::string_view editeur);
void enregistrer_exemples(std::string_view editeur, const std::string& cle_canal);
std::string charger_exemples(const std::string& cle_canal);

}  // namespace vartel::coquille
