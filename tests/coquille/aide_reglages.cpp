// Changes the settings of the folder given one word at a time, as a second process of the
// program would: `aide_reglages DOSSIER PREFIXE N` adds PREFIXE0 .. PREFIXE{N-1} to the
// dictionary.
#include <chrono>
#include <string>
#include <thread>

#include "donnees/reglages.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  vartel::coquille::MagasinReglages magasin{std::filesystem::path(argv[1])};
  const std::string prefixe = argv[2];
  const int n = std::stoi(argv[3]);
  for (int i = 0; i < n; ++i) {
    magasin.modifier([&](vartel::coquille::Reglages& r) { r.dictionnaire.push_back(prefixe + std::to_string(i)); });
    // A person's changes come apart: the other process gets the file between two of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return 0;
}
