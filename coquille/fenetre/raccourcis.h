#pragma once
// The five gestures' global shortcuts (stored texts, display texts, the registry over the
// desktop facility, changes posted by the settings) and the two panel keys.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/ecrans/touches.h"
#include "vartel/plateforme/raccourcis_globaux.h"
#include "vartel/resultat.h"
#include "vues.h"

namespace vartel::coquille {

using plateforme::Raccourci;

// "Corriger la sélection", "Traduire"...
std::string_view libelle_geste(Geste geste);

// The stored text by the read rules; none when it does not read.
std::optional<Raccourci> lire_raccourci(std::string_view texte);
// "Ctrl+Alt+Shift+C".
std::string texte_raccourci(const Raccourci& raccourci);
// The gesture's shortcut in the settings map, else its default (Ctrl+Alt+Shift + C T R I E).
Raccourci raccourci_geste(Geste geste, const std::map<std::string, std::string>& raccourcis);
// The corriger shortcut's display text from the current settings.
std::string texte_raccourci_corriger();

class RegistreRaccourcis {
 public:
  explicit RegistreRaccourcis(std::unique_ptr<plateforme::RaccourcisGlobaux> facilite)
      : facilite_(std::move(facilite)) {}
  // Registers the gesture's shortcut in place of its previous one; the error is the text
  // for the user.
  Resultat<void> enregistrer_raccourci(Geste geste, const Raccourci& raccourci);
  // The gesture of a pressed identifier: the first in gesture order.
  std::optional<Geste> geste_de(uint32_t identifiant) const;
  const std::map<Geste, Raccourci>& carte() const { return carte_; }

 private:
  std::unique_ptr<plateforme::RaccourcisGlobaux> facilite_;
  std::map<Geste, Raccourci> carte_;
};

// The gesture label, with four spaces and the shortcut when the registry holds one.
std::string libelle_geste_menu(Geste geste, const RegistreRaccourcis* registre);

// The settings screen posts changes; the window takes them all once per frame. None when
// the lock was abandoned.
void poster_raccourci(Geste geste, Raccourci raccourci);
std::optional<std::vector<std::pair<Geste, Raccourci>>> prendre_raccourcis_en_attente();
// The latest refusal per gesture of a posted change.
void noter_erreur_raccourci(Geste geste, std::optional<std::string> erreur);
std::map<Geste, std::string> erreurs_raccourcis();

// The two panel keys; none means the default key (Ctrl or Shift + Enter, Escape).
struct TouchesPanneau {
  std::optional<Raccourci> valider;
  std::optional<Raccourci> fermer;
};

TouchesPanneau lire_touches_panneau(const std::optional<std::string>& valider, const std::optional<std::string>& fermer);
TouchesPanneau touches_panneau_actuelles();

// The shortcut was pressed in this frame (Enter matches a stored NumpadEnter; modifiers equal).
bool raccourci_presse(const ecrans::FileTouches& touches, const Raccourci& raccourci);
bool touche_fermer_pressee(const ecrans::FileTouches& touches, const TouchesPanneau& panneau);
bool touche_valider_pressee(const ecrans::FileTouches& touches, const TouchesPanneau& panneau);

}  // namespace vartel::coquille
