// Two settings that only the environment gives, read once when the process is loaded:
// - the wait policy of the OpenMP runtime under oneDNN. By default idle workers spin for
//   milliseconds before sleeping, and on a busy machine those spins hold the cores the working
//   threads wait for (a reading then took tens of seconds instead of one). Sleeping at once is
//   no better: a worker that sleeps at the end of a step hands its core to another program
//   for that program's whole slice (about 3 ms), and the next step waits for it. So workers
//   spin for about half a millisecond, which covers most waits between steps and stays far
//   below a slice, then sleep; with more workers than cores, the passive policy makes the
//   runtime skip the spin. The runtime counts spins, not time: the count is measured here
//   from this processor's pause instruction.
//   The runtime reads both with getenv from its constructor, before main. An environment
//   changed from the preinit array does not reach it: libc's own initialisation, which comes
//   after, puts back the environment the process started with. So the executable answers
//   those questions itself: it defines getenv, which the libraries' calls resolve to, and
//   until main starts it answers "passive" and the count when the environment sets neither.
//   The environment itself is left alone;
// - glibc's use of huge pages for the whole heap, which its tunables give only before the
//   process starts: the windowed program starts again with it (same executable, same
//   arguments), and puts its environment back as it was for the programs it starts.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vartel/plateforme/attente_passive.h"

namespace vartel::plateforme {

namespace {

std::atomic<bool> g_avant_main{true};
std::atomic<bool> g_politique_ajoutee{false};

constexpr const char* kMarque = "VARTEL_RELANCE_ENV";
// One heap for every thread too: the runner asks for it, but only before the first thread
// makes a heap of its own does it hold, and the window's threads come first. A thread's heap
// keeps its top however much of it is free, where the main one gives it back.
constexpr const char* kPagesEnormes = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1";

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

bool meme_nom(const char* nom, const char* attendu) { return nom && std::strcmp(nom, attendu) == 0; }

// What the runtime's wait does per spin: read the flag it waits on, then pause.
inline void tour_d_attente(const std::atomic<int>& drapeau) {
  (void)drapeau.load(std::memory_order_relaxed);
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

long long nanosecondes() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Spins lasting about half a millisecond on this processor: the best of a few short timings,
// so that a preemption during one does not count.
const char* spins_d_attente() {
  static char texte[24];
  constexpr int kTours = 500;  // some ten microseconds: every start pays for it
  constexpr double kDureeNs = 500'000.0;
  std::atomic<int> drapeau{0};
  double meilleur = 0.0;
  for (int essai = 0; essai < 3; ++essai) {
    const long long t0 = nanosecondes();
    for (int i = 0; i < kTours; ++i) tour_d_attente(drapeau);
    const double par_tour = static_cast<double>(nanosecondes() - t0) / kTours;
    if (par_tour > 0.0 && (meilleur == 0.0 || par_tour < meilleur)) meilleur = par_tour;
  }
  const double spins = meilleur > 0.0 ? kDureeNs / meilleur : 30'000.0;
  std::snprintf(texte, sizeof texte, "%lld", static_cast<long long>(std::clamp(spins, 1'000.0, 1'000'000.0)));
  return texte;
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

// glibc's getenv, as every library of the process sees it, but for the answers above.
extern "C" char* getenv(const char* nom) noexcept {
  using namespace vartel::plateforme;
  const char* v = valeur_dans(environ, nom);
  if (v || !g_avant_main) return const_cast<char*>(v);
  const bool choisie = valeur_dans(environ, "OMP_WAIT_POLICY") || valeur_dans(environ, "GOMP_SPINCOUNT");
  if (!choisie && meme_nom(nom, "OMP_WAIT_POLICY")) {
    g_politique_ajoutee = true;
    static char passive[] = "passive";
    return passive;
  }
  if (!choisie && meme_nom(nom, "GOMP_SPINCOUNT")) {
    static const char* spins = spins_d_attente();
    return const_cast<char*>(spins);
  }
  return nullptr;
}
