// Merges records one correction at a time into the journal of the folder given, as a second
// process of the program would: `aide_journal DOSSIER PREFIXE N` adds N records named
// PREFIXE0 .. PREFIXE{N-1}.
#include <string>
#include <vector>

#include "donnees/journal_fichier.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  vartel::coquille::VerrouJournal verrou{std::filesystem::path(argv[1])};
  const std::string prefixe = argv[2];
  const int n = std::stoi(argv[3]);
  for (int i = 0; i < n; ++i) {
    std::string mot = prefixe + std::to_string(i);
    std::vector<vartel::core::Explanation> retenues = {{mot, "corrigé", "Accord du participe", "parce que", false}};
    vartel::coquille::ajouter_au_journal(verrou, retenues, "fr", mot);
  }
  // Records kept while the other writer held the file go in before the end.
  while (vartel::coquille::ajouter_au_journal(verrou, {}, "fr", "")) {
  }
  return 0;
}
