// Writes into the data folder given one change at a time, as a second process of the program
// would: `aide_donnees journal DOSSIER PREFIXE N` merges N journal records named PREFIXE0 ..
// PREFIXE{N-1}; `aide_donnees reglages DOSSIER PREFIXE N` adds those words to the dictionary.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "donnees/journal_fichier.h"
#include "donnees/reglages.h"

namespace {

void journal(const std::filesystem::path& dossier, const std::string& prefixe, int n) {
  vartel::coquille::VerrouJournal verrou{dossier};
  for (int i = 0; i < n; ++i) {
    std::string mot = prefixe + std::to_string(i);
    std::vector<vartel::core::Explanation> retenues = {{mot, "corrigé", "Accord du participe", "parce que", false}};
    vartel::coquille::ajouter_au_journal(verrou, retenues, "fr", mot);
  }
  // Records kept while the other writer held the file go in before the end.
  while (vartel::coquille::ajouter_au_journal(verrou, {}, "fr", "")) {
  }
}

void reglages(const std::filesystem::path& dossier, const std::string& prefixe, int n) {
  vartel::coquille::MagasinReglages magasin{dossier};
  for (int i = 0; i < n; ++i) {
    magasin.modifier([&](vartel::coquille::Reglages& r) { r.dictionnaire.push_back(prefixe + std::to_string(i)); });
    // A person's changes come apart: the other process gets the file between two of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string quoi = argv[1];
  const int n = std::stoi(argv[4]);
  if (quoi == "journal") journal(argv[2], argv[3], n);
  else if (quoi == "reglages") reglages(argv[2], argv[3], n);
  else return 2;
  return 0;
}
