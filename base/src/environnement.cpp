/*
 * Copies the value out of getenv's storage, which a later setenv may change.
 */
#include "vartel/base/environnement.h"

#include <cstdlib>

namespace vartel {

std::optional<std::string> lire_environnement(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr) return std::nullopt;
  return std::string(valeur);
}

}  // namespace vartel
