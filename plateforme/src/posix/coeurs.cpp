#include "vartel/plateforme/coeurs.h"

#include <sched.h>

namespace vartel::plateforme {

std::vector<int> coeurs_permis() {
  cpu_set_t permis;
  CPU_ZERO(&permis);
  std::vector<int> coeurs;
  if (::sched_getaffinity(0, sizeof permis, &permis) != 0) return coeurs;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &permis)) coeurs.push_back(c);
  return coeurs;
}

int coeur_courant() { return ::sched_getcpu(); }

bool lier_fil_courant(std::span<const int> coeurs) {
  cpu_set_t choisis;
  CPU_ZERO(&choisis);
  for (int c : coeurs) {
    if (c < 0 || c >= CPU_SETSIZE) return false;
    CPU_SET(c, &choisis);
  }
  return !coeurs.empty() && ::sched_setaffinity(0, sizeof choisis, &choisis) == 0;
}

}  // namespace vartel::plateforme
