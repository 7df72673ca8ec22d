#pragma once
// Bodies of the background threads that the start launches after the hand-off watcher.
// The account, reminder and update code fill them in; until then each waits quietly.
#include "vartel/base/repeindre.h"

namespace vartel::coquille {

// Takes the "lien-entrant" links handed over by `--lien`; the sign-in code acts on them.
void surveiller_lien_entrant();

// The Monday reminder of the weekly review.
void rappel_hebdo();

// The update check; the window's repaint handle is asked after every check.
void fil_maj(PoigneeRepeindre repeindre);

}  // namespace vartel::coquille
