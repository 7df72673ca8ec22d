/*
 * Reads and sets the processors the calling thread may run on, and builds from /proc/cpuinfo a
 * text that identifies the processor.
 */
#include "vartel/plateforme/coeurs.h"

#include <sched.h>

#include <fstream>
#include <string_view>

namespace vartel::plateforme {

std::vector<int> coeurs_permis() {
  cpu_set_t permis;
  CPU_ZERO(&permis);
  std::vector<int> coeurs;
  // An empty list means the call failed, for example on a kernel whose mask is wider than
  // cpu_set_t.
  if (::sched_getaffinity(0, sizeof permis, &permis) != 0) return coeurs;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &permis)) coeurs.push_back(c);
  return coeurs;
}

std::string identite_processeur() {
  // The first processor's block: the others repeat it, but for their numbers.
  std::ifstream f("/proc/cpuinfo");
  std::string identite;
  for (std::string ligne; std::getline(f, ligne) && !ligne.empty();) {
    // "model name\t: X" gives "model name\t", trimmed below to "model name", so it is not taken
    // for "model".
    const std::string_view champ = std::string_view(ligne).substr(0, ligne.find(':'));
    for (std::string_view voulu : {"vendor_id", "cpu family", "model", "model name", "stepping", "microcode", "flags"})
      if (champ.substr(0, champ.find_last_not_of(" \t") + 1) == voulu) identite += ligne + "\n";
  }
  return identite;
}

int coeur_courant() { return ::sched_getcpu(); }

bool lier_fil_courant(std::span<const int> coeurs) {
  cpu_set_t choisis;
  CPU_ZERO(&choisis);
  for (int c : coeurs) {
    // One number out of range refuses the whole list, before the affinity changes.
    if (c < 0 || c >= CPU_SETSIZE) return false;
    CPU_SET(c, &choisis);
  }
  return !coeurs.empty() && ::sched_setaffinity(0, sizeof choisis, &choisis) == 0;
}

}  // namespace vartel::plateforme
