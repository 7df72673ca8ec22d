/*
 * Prints on stderr that image reading is unavailable and returns 1.
 */
#include "lire_image.h"

#include <cstdio>

namespace vartel::coquille {

int executer_lire_image(const std::string&) {
  std::fputs("lecture d'image indisponible dans cette version\n", stderr);
  return 1;
}

}  // namespace vartel::coquille
