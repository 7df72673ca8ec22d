// Two settings that only the environment gives, read once when the process is loaded:
// - the wait policy of the OpenMP runtime under oneDNN: by default idle workers spin before
//   sleeping, and on a busy machine those spins hold the cores the working threads wait for
//   (a reading then took tens of seconds instead of one). The runtime reads it with getenv
//   from its constructor, before main. An environment changed from the preinit array does not
//   reach it: libc's own initialisation, which comes after, puts back the environment the
//   process started with. So the executable answers that question itself: it defines getenv,
//   which the libraries' calls resolve to, and until main starts it answers "passive" for a
//   policy the environment does not set. The environment itself is left alone;
// - glibc's use of huge pages for the whole heap, which its tunables give only before the
//   process starts: the windowed program starts again with it (same executable, same
//   arguments), and puts its environment back as it was for the programs it starts.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vartel/plateforme/processus.h"

namespace vartel::plateforme {

namespace {

std::atomic<bool> g_avant_main{true};
std::atomic<bool> g_politique_ajoutee{false};

constexpr const char* kMarque = "VARTEL_RELANCE_ENV";
constexpr const char* kPagesEnormes = "glibc.malloc.hugetlb=1";

// The mark says what the restart found: '1' tunables that were already set (their old text
// follows), '2' tunables that were absent.
void remettre_environnement(const std::string& marque) {
  if (!marque.empty() && marque[0] == '1') setenv("GLIBC_TUNABLES", marque.c_str() + 1, 1);
  if (!marque.empty() && marque[0] == '2') unsetenv("GLIBC_TUNABLES");
  unsetenv(kMarque);
}

const char* valeur_dans(char** env, const char* nom) {
  if (!env || !nom || !*nom) return nullptr;
  const std::size_t n = std::strlen(nom);
  for (char** e = env; *e; ++e)
    if (std::strncmp(*e, nom, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  return nullptr;
}

}  // namespace

bool attente_passive_ajoutee() {
  // Read by now: from here on getenv says what the environment says.
  g_avant_main = false;
  return g_politique_ajoutee;
}

void relancer_avec_pages_enormes(char** argv) {
  if (const char* marque = std::getenv(kMarque)) {
    remettre_environnement(marque);
    return;
  }
  if (!argv || !argv[0]) return;
  const char* reglages = std::getenv("GLIBC_TUNABLES");
  if (reglages && std::strstr(reglages, "glibc.malloc.hugetlb")) return;
  const std::string marque = reglages ? std::string("1") + reglages : std::string("2");
  if (setenv(kMarque, marque.c_str(), 1) != 0) return;
  const std::string texte = reglages && *reglages ? std::string(reglages) + ":" + kPagesEnormes : kPagesEnormes;
  if (setenv("GLIBC_TUNABLES", texte.c_str(), 1) != 0) return remettre_environnement(marque);
  execv("/proc/self/exe", argv);
  // Still here: the exec failed; this process goes on with the defaults.
  remettre_environnement(marque);
}

}  // namespace vartel::plateforme

// glibc's getenv, as every library of the process sees it, but for the one answer above.
extern "C" char* getenv(const char* nom) noexcept {
  using namespace vartel::plateforme;
  const char* v = valeur_dans(environ, nom);
  if (!v && g_avant_main && nom && std::strcmp(nom, "OMP_WAIT_POLICY") == 0 &&
      !valeur_dans(environ, "GOMP_SPINCOUNT")) {
    g_politique_ajoutee = true;
    static char passive[] = "passive";
    return passive;
  }
  return const_cast<char*>(v);
}
