#include "vartel/base/transport.h"

namespace vartel {

// Given by the build (VARTEL_VERSION), in this file alone: a new version rebuilds nothing else.
std::string app_version() { return VARTEL_VERSION_PROGRAMME; }

}  // namespace vartel
