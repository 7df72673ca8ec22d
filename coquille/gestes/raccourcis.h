#pragma once
// The gestures' system-wide shortcuts: their stored text form, their display form, their
// registration with the desktop, and the two records of the App (the window's thread alone
// uses them) through which the settings screen and the window exchange changes and refusals.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "donnees/reglages.h"
#include "vartel/plateforme/raccourcis_globaux.h"
#include "vartel/resultat.h"
#include "vues/vues.h"

namespace vartel::coquille {

using plateforme::Raccourci;

// "Corriger la sélection", "Traduire", ...: tray, settings and conflict messages.
std::string_view libelle_geste(Geste geste);
// Ctrl+Alt+Shift with C, T, R, I, E.
Raccourci raccourci_defaut(Geste geste);

// The stored text read by its rules (split at "+", parts trimmed when there are several,
// case ignored, modifiers first, one key last); none when it does not read.
std::optional<Raccourci> lire_raccourci(std::string_view texte);
// "shift+control+alt+KeyK".
std::string ecrire_raccourci(const Raccourci& raccourci);
// "Ctrl+Alt+Shift+K".
std::string texte_raccourci(const Raccourci& raccourci);
// The gesture's entry of the settings' `raccourcis` map, or its default.
Raccourci raccourci_geste(Geste geste, const std::map<std::string, std::string>& raccourcis);

// The latest refusal per gesture, shown by the settings screen.
class ErreursRaccourcis {
 public:
  void fixer(Geste geste, std::string texte) { erreurs_[geste] = std::move(texte); }
  void effacer(Geste geste) { erreurs_.erase(geste); }
  std::map<Geste, std::string> copie() const { return erreurs_; }

 private:
  std::map<Geste, std::string> erreurs_;
};

// What the App owns for the life of the window.
struct RegistreRaccourcis {
  std::unique_ptr<plateforme::RaccourcisGlobaux> gestionnaire;
  std::map<Geste, Raccourci> carte;  // what is registered now, per gesture
  ErreursRaccourcis erreurs;
};

// Registers the gesture's shortcut in place of its previous one. Errors:
// "{} est déjà pris par {}", "{} refusé : {} (déjà pris par une autre app ?)".
Resultat<void> enregistrer_raccourci(RegistreRaccourcis& registre, Geste geste, const Raccourci& raccourci);

// The gesture of a press of the facility (first in gesture order); none for another id.
std::optional<Geste> geste_de_pression(const RegistreRaccourcis& registre, plateforme::PressionRaccourci pression);

// Lets go of every gesture's grab (`suspendre`), so their keys reach the window, or takes
// them all again; the map is kept, so conflicts are still told. A grab refused on the way
// back leaves the gesture unregistered, its refusal in `erreurs`.
void suspendre_raccourcis(RegistreRaccourcis& registre, bool suspendre);

// Start-up: each gesture in order from the settings map; each refusal is said and also kept
// in the registry's `erreurs` so the settings screen shows it.
void enregistrer_raccourcis_depart(RegistreRaccourcis& registre, const std::map<std::string, std::string>& raccourcis);

struct ChangementRaccourci {
  Geste geste;
  Raccourci raccourci;
  bool liberer_tout_avant = false;  // first change of a batch: every gesture is released first
};

// Changes posted by the settings screen, in posting order, for the App to register.
class FileRaccourcis {
 public:
  void poster(ChangementRaccourci changement);
  // The five defaults as one batch: all gestures released, then each registered, so a
  // default held by another gesture's own shortcut is restored too.
  void poster_defauts();
  std::vector<ChangementRaccourci> prendre_tout();

 private:
  std::vector<ChangementRaccourci> file_;
};

// The settings screen's accepted capture: posted for registration, then stored in the
// settings' `raccourcis` under the gesture's name in its written form and saved.
void poser_raccourci_geste(MagasinReglages& reglages, FileRaccourcis& file, Geste geste, const Raccourci& raccourci);
// The reset: the gesture map and both panel keys emptied and saved, then the five defaults
// posted as one batch.
void retablir_raccourcis_par_defaut(MagasinReglages& reglages, FileRaccourcis& file);

// Once per frame: registers every change of `file` in order (dropped without a registry) and
// records each outcome in the registry's `erreurs`. True when changes were registered.
bool appliquer_changements_en_attente(RegistreRaccourcis* registre, FileRaccourcis& file);

}  // namespace vartel::coquille
