#pragma once
// Synthetic keys sent to the window that has the keyboard focus.
#include <memory>

#include "vartel/resultat.h"

namespace vartel::plateforme {

class Clavier {
 public:
  virtual ~Clavier() = default;
  // Releases Ctrl, Alt, Shift and Super (left and right) where they are still held down;
  // keys held on the real keyboard cannot be released for the user, so this also waits
  // (up to 1 s) until no key is down, and fails when some still are: keys sent then would
  // carry the user's modifiers.
  virtual Resultat<void> relacher_modificateurs() = 0;
  // Ctrl down, the letter's key down and up, Ctrl up. `lettre` is 'C' or 'V' (any A-Z); the
  // key is the one that types that letter in the current layout.
  virtual Resultat<void> envoyer_ctrl_touche(char lettre) = 0;
  // The Delete key, down and up: it removes the selection where one is highlighted.
  virtual Resultat<void> envoyer_effacer() = 0;
};

// XTest on a connection of its own. Fails when no display can be opened or the server
// lacks XTEST.
Resultat<std::unique_ptr<Clavier>> creer_clavier();

}  // namespace vartel::plateforme
