#pragma once
// The lock-holding child: `aide_verrou FILE` takes the lock on FILE, says "tenu" or
// "occupe" on its output, then holds the lock until its input is closed.
#include <filesystem>

namespace vartel::essais {

std::filesystem::path aide_verrou();

}  // namespace vartel::essais
