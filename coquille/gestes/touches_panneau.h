#pragma once
// The two keys that act inside the panel (validate, close), matched against the key
// events of the current frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gestes/raccourcis.h"

namespace vartel::coquille {

// One key event of the frame as the window code reports it: the key's code name
// ("KeyC", "Enter", "Escape"...; the physical key when the toolkit knows it), empty when
// the key has no name.
struct EvenementTouche {
  std::string code;
  bool presse = true;              // false for a release
  std::uint8_t modificateurs = 0;  // plateforme::Modificateur flags held
};

struct TouchesPanneau {
  std::optional<Raccourci> valider;  // none: Enter with Ctrl or Shift
  std::optional<Raccourci> fermer;   // none: Escape
  bool operator==(const TouchesPanneau&) const = default;
};

TouchesPanneau lire_touches_panneau(const std::optional<std::string>& valider, const std::optional<std::string>& fermer);
// The same from the current settings (taken under the settings lock).
TouchesPanneau touches_panneau_actuelles();

// Stores a panel key in its written form (none: back to the built-in keys) and saves.
void poser_touche_panneau(MagasinReglages& reglages, bool valider, const std::optional<Raccourci>& touche);

// The shortcut was pressed this frame: same key (letters, digits, F1-F12, Enter, Escape;
// a stored NumpadEnter counts as Enter) with exactly the same modifiers.
bool raccourci_presse(const std::vector<EvenementTouche>& evenements, const Raccourci& raccourci);
bool touche_valider_pressee(const std::vector<EvenementTouche>& evenements, const TouchesPanneau& touches);
bool touche_fermer_pressee(const std::vector<EvenementTouche>& evenements, const TouchesPanneau& touches);
// The first key press of the frame, for the settings screen's capture.
std::optional<EvenementTouche> capturer_raccourci(const std::vector<EvenementTouche>& evenements);

}  // namespace vartel::coquille
