#pragma once
// The uninstall question: keep or erase the dictionary and the journal. Closing the window
// without a click keeps them.
#include <array>
#include <optional>
#include <string_view>

#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

struct BoutonDesinstallation {
  std::string_view libelle;
  bool effacer;  // the answer the button stores
};

// Left to right: "Garder", then "Effacer".
const std::array<BoutonDesinstallation, 2>& boutons_desinstallation();

// The heading, the question and the row of buttons; the answer of the button clicked in
// this frame (pointer or keyboard), none without a click.
std::optional<bool> panneau_desinstallation(const Palette& palette);

}  // namespace vartel::ecrans
