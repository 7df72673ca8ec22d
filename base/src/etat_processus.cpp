/*
 * Makes each process-wide slot at its first call, as a function-local static, whose initialisation
 * C++ makes thread-safe.
 */
#include "etat_processus.h"

namespace vartel::processus {

Diagnostics& diagnostics() {
  static Diagnostics d;
  return d;
}

ReveilFenetre& reveil_fenetre() {
  static ReveilFenetre* r = new ReveilFenetre;
  return *r;
}

std::recursive_mutex& verrou_liens_differes() {
  static std::recursive_mutex v;
  return v;
}

}  // namespace vartel::processus
