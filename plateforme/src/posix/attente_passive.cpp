// The wait policy of the OpenMP runtime under oneDNN is read once, from the environment, when
// the runtime is loaded: by default idle workers spin before sleeping, and on a busy machine
// those spins hold the cores the working threads wait for (a reading then took tens of
// seconds instead of one). The executable sets "passive" before any library starts, from its
// preinit array, which the dynamic loader runs ahead of every library's initialisation.
#include <cstdlib>

#include "vartel/plateforme/processus.h"

namespace vartel::plateforme {

namespace {

bool g_politique_ajoutee = false;

void avant_les_bibliotheques(int, char**, char**) {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  g_politique_ajoutee = setenv("OMP_WAIT_POLICY", "passive", 1) == 0;
}

__attribute__((section(".preinit_array"), used)) void (*const g_avant_les_bibliotheques)(int, char**, char**) =
    avant_les_bibliotheques;

}  // namespace

bool attente_passive_ajoutee() {
  if (g_politique_ajoutee) {
    // Read by now; the programs this one starts get the environment as it was.
    unsetenv("OMP_WAIT_POLICY");
    g_politique_ajoutee = false;
    return true;
  }
  return false;
}

}  // namespace vartel::plateforme
