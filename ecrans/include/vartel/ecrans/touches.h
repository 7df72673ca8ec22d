#pragma once
// The frame's key presses (the toolkit keeps no such list): the window runner pushes each
// press, the frame reads those that came since the previous frame.
#include <string_view>
#include <vector>

#include "vartel/plateforme/fenetre.h"

namespace vartel::ecrans {

class FileTouches {
 public:
  void pousser(plateforme::Touche touche);
  // Starts a frame: the presses pushed since the last call become this frame's.
  void nouveau_cadre();
  const std::vector<plateforme::Touche>& cadre() const { return cadre_; }
  // Pressed this frame (not a repeat), whatever the modifiers.
  bool pressee(std::string_view code) const;

 private:
  std::vector<plateforme::Touche> attente_, cadre_;
};

}  // namespace vartel::ecrans
