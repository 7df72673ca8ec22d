#pragma once
// Bodies of the background threads that the start launches after the hand-off watcher.
#include "vartel/base/repeindre.h"
#include "vartel/plateforme/dossiers.h"

namespace vartel::coquille {

// Starts the update thread on this build's feed (it also confirms the start after 30
// seconds); the window's repaint handle is asked after every check. The thread keeps its own
// copy of the folders.
void lancer_fil_maj(PoigneeRepeindre repeindre, const plateforme::Dossiers& dossiers);

}  // namespace vartel::coquille
