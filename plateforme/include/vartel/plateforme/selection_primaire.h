#pragma once
// The text the user last selected (highlighted) in a window, without any keystroke.
#include <memory>
#include <optional>
#include <string>

#include "vartel/plateforme/fenetres.h"
#include "vartel/resultat.h"

namespace vartel::plateforme {

class SelectionPrimaire {
 public:
  virtual ~SelectionPrimaire() = default;
  // The selected text when it belongs to `fenetre` (its owner is that window's program);
  // none when another program owns it, nobody does, or it holds no text.
  virtual Resultat<std::optional<std::string>> lire(IdFenetre fenetre) = 0;
  // Whether the program that owns it for `fenetre` pastes at its cursor and leaves the
  // selected text in place (Tk on X11); false when nobody owns it for that window.
  virtual bool colle_a_cote(IdFenetre fenetre) = 0;
};

// The PRIMARY selection on a display connection of its own.
Resultat<std::unique_ptr<SelectionPrimaire>> creer_selection_primaire();

}  // namespace vartel::plateforme
