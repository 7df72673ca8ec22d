#include "fils_fond.h"

#include <chrono>
#include <thread>

#include "vartel/maj/etat_maj.h"

namespace vartel::coquille {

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
