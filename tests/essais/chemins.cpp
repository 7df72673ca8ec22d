/*
 * Gives the tests the lock-holding child's path, taken from VARTEL_AIDE_VERROU.
 */
#include "vartel/essais/aide_verrou.h"

namespace vartel::essais {

std::filesystem::path aide_verrou() { return VARTEL_AIDE_VERROU; }

}  // namespace vartel::essais
