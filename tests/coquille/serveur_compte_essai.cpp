// The stand-in account service as a process of its own, for the real program under a
// private X server: prints its address, serves the seeded account until stdin closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "vartel/test/serveur_actions_compte.h"

int main() {
  vartel::test::ServeurActionsCompte serveur;
  if (!serveur.demarrer()) return 1;
  serveur.semer(vartel::test::compte_exemple());
  std::cout << serveur.url_base() << std::endl;
  for (std::string ligne; std::getline(std::cin, ligne);) {
  }
  return 0;
}
