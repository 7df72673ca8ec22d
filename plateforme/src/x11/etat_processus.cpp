/*
 * Keeps each object in a function-local static, so concurrent first calls construct it once.
 */
#include "etat_processus.h"

namespace vartel::plateforme::x11::processus {

std::once_flag& xlib_pret() {
  static std::once_flag une_fois;
  return une_fois;
}

ErreursPiegees& erreurs_piegees() {
  static ErreursPiegees e;
  return e;
}

}  // namespace vartel::plateforme::x11::processus
