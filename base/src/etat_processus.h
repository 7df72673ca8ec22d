#pragma once
// What base keeps for the whole process, in one place: each slot with the lock that guards
// it, made at its first use. The code that reads and writes a slot lives beside its record
// (diagnostic.cpp, reveil_fenetre.cpp, lien_differe.cpp).
#include <mutex>

#include "vartel/base/diagnostic.h"
#include "vartel/base/repeindre.h"

namespace vartel::processus {

// Where the diagnostics' lines go (rediriger_diagnostics); empty: standard error.
struct Diagnostics {
  std::mutex mutex;
  DestinationDiagnostics destination;
};
Diagnostics& diagnostics();

// The window's wake-up handle (poser_reveil_fenetre). Never destroyed: detached threads may
// still wake after the static destructors.
struct ReveilFenetre {
  std::mutex mutex;
  PoigneeRepeindre poignee;
};
ReveilFenetre& reveil_fenetre();

// Held while a library behind the build's stubs is opened and its functions taken.
// Recursive: opening a library runs its constructors, which may call a stub of another.
std::recursive_mutex& verrou_liens_differes();

}  // namespace vartel::processus
