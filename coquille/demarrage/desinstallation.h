#pragma once
// The "--desinstaller" run from this program: the installation code removes, the account
// code forgets the saved session, and the keep-or-erase question is asked on the console.
#include <istream>
#include <memory>
#include <ostream>

#include "vartel/maj/installation.h"
#include "vartel/plateforme/dossiers.h"

namespace vartel::coquille {

// Reads one answer line from `entree`: erase only for "e" or "effacer" (any case, spaces
// around ignored); anything else, or no line, keeps the data.
void repondre_depuis(std::istream& entree, std::ostream& sortie, maj::ReponseDesinstallation& reponse);

// Returns the exit code. Without a terminal on standard input the data is kept.
int desinstaller_programme(const plateforme::Dossiers& dossiers);

}  // namespace vartel::coquille
