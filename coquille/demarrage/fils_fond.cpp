#include "fils_fond.h"

#include <chrono>
#include <thread>

#include "vartel/maj/etat_maj.h"

namespace vartel::coquille {

void surveiller_lien_entrant() {
  // The link stays in its file for the sign-in code, which reads it every 500 ms.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void rappel_hebdo() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void fil_maj(PoigneeRepeindre repeindre) {
  for (;;) {
    maj::attendre_maj();
    if (repeindre) repeindre->demander();
  }
}

}  // namespace vartel::coquille
