// The OpenMP runtime under oneDNN reads its wait policy once, when it is loaded. By default
// idle workers spin before sleeping, and on a busy machine those spins hold the cores the
// working threads wait for: a reading then took tens of seconds instead of one. A process
// that chose no policy starts again, before anything else runs, with passive waiting.
#include <unistd.h>

#include <cstdlib>

#include "vartel/onnx/modele.h"

namespace vartel::onnx {

void relancer_avec_attente_passive(char** argv) {
  if (!argv || !argv[0] || std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the exec failed and this process goes on with the runtime's default.
}

}  // namespace vartel::onnx
