#pragma once
// The "--desinstaller" run from this program: the installation code removes, the account
// code forgets the saved session, and the keep-or-erase question is asked in a window.
#include "vartel/plateforme/dossiers.h"

namespace vartel::coquille {

// Returns the exit code. When the window cannot open (no display), the data is kept.
int desinstaller_programme(const plateforme::Dossiers& dossiers);

}  // namespace vartel::coquille
