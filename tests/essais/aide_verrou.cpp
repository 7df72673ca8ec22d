// Takes the lock on the file given as argument, says "tenu" or "occupe" on its output,
// then holds the lock until its input is closed.
#include <iostream>
#include <string>

#include "vartel/plateforme/verrou_fichier.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto& verrous = vartel::plateforme::verrous_systeme();
  auto issue = verrous.essayer(argv[1]);
  using G = vartel::plateforme::IssueVerrou::Genre;
  std::cout << (issue.genre == G::Tenu ? "tenu" : issue.genre == G::Occupe ? "occupe" : "echec") << std::endl;
  std::string ligne;
  while (std::getline(std::cin, ligne)) {
  }
  return 0;
}
