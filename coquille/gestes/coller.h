#pragma once
// Putting a result back: "Remplacer" pastes it into the window captured with the
// selection and puts the user's clipboard back; "Copier" only fills the clipboard.
#include <optional>
#include <string>
#include <string_view>

#include "gestes/selection.h"

namespace vartel::coquille {

enum class ServeurAffichage : std::uint8_t { X11 = 0, Wayland = 1, Aucun = 2 };

// The variable's value trimmed and lower-cased; none when unset, not UTF-8 or blank.
std::optional<std::string> lire_variable_env(const char* nom);
ServeurAffichage serveur_affichage();

// Returns the status line text: "Remplace." only when the target's selection was still the
// text read at the capture before the paste, the target fetched the text, and the selection
// was gone or replaced after it; otherwise the result stays on the clipboard ("Copie, colle
// avec Ctrl+V"). Blocks for up to about 4 s, 5 s when an empty paste must go first (a target
// that pastes beside its selection).
std::string remplacer_selection(Bureau& bureau, const std::optional<FenetreCapturee>& capturee, std::string_view texte);

// True when the text is on the clipboard; otherwise `statut` says why.
bool copier_texte(Bureau& bureau, std::string& statut, std::string_view texte);

inline constexpr const char* STATUT_COPIE_TERMINAL = "Copie : dans un terminal, colle avec Ctrl+Maj+V.";

}  // namespace vartel::coquille
