/*
 * Hands out the module's process-wide objects, each a function-local static, so that concurrent
 * first calls still construct it only once.
 */
#include "etat_processus.h"

namespace vartel::maj::processus {

EtatMaj& etat_maj() {
  static EtatMaj* e = new EtatMaj;
  return *e;
}

ReveilMaj& reveil_maj() {
  static ReveilMaj* r = new ReveilMaj;
  return *r;
}

std::mutex& verrou_pointeur() {
  static std::mutex m;
  return m;
}

AnnonceLanceur& annonce_lanceur() {
  static AnnonceLanceur a;
  return a;
}

std::once_flag& sodium_pret() {
  static std::once_flag fait;
  return fait;
}

}  // namespace vartel::maj::processus
