#pragma once
// What the stand-in bus services share: taking their well-known name.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>

namespace vartel::test {

// The name, waiting a little for a stand-in of an earlier test that is still leaving.
inline bool prendre_nom(sd_bus* bus, const char* nom) {
  for (int essai = 0; essai < 40; ++essai) {
    int r = sd_bus_request_name(bus, nom, 0);
    if (r >= 0) return true;
    if (r != -EEXIST) return false;
    usleep(50'000);
  }
  return false;
}

}  // namespace vartel::test
