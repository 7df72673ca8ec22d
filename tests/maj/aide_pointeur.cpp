// Counts `n` starts in the pointer of the given root, as another copy of the program would.
#include <cstdio>
#include <cstdlib>

#include "vartel/maj/pointeur.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int n = std::atoi(argv[2]);
  for (int i = 0; i < n; ++i) {
    if (!vartel::maj::demarrer_avec_repli(argv[1]).ok()) return 1;
  }
  return 0;
}
