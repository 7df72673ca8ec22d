// One finished correction merged into a journal of 5,000 records: read, merge, write.
// Prints the median time of a merge and the bytes written.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "donnees/journal_fichier.h"
#include "vartel/core/journal.h"
#include "vartel/plateforme/fichiers.h"

namespace fs = std::filesystem;
using namespace vartel;

namespace {

// Seeds a throwaway folder with synthetic records, then times repeated calls to ajouter_au_journal
// on it and finally reads the journal back. The VerrouJournal object is built once, after the seed
// file is written and outside the timed region, and is passed to each call. The rounds share one
// file on disk, so a merge starts from what the previous one left there.
core::EntreePhrase enregistrement(int i) {
  core::EntreePhrase e;
  // Dates rise by 37.25 s per record, and the modulo gives 97 distinct faulty words: record 97 has
  // "mangé0" again, like record 0.
  e.entree = core::JournalEntry{800'000'000.0 + i * 37.25, "fr", "Accord du participe passé avec avoir",
                                "Le participe s'accorde avec le complément placé avant.",
                                "mangé" + std::to_string(i % 97), "mangées", core::Severity::major};
  e.phrase = "Les pommes que j'ai mangé hier étaient délicieuses, vraiment très bonnes.";
  return e;
}

}  // namespace

int main() {
  std::random_device alea;
  fs::path dossier = fs::temp_directory_path() / ("vartel-bench-" + std::to_string(alea())) / "data";
  fs::create_directories(dossier);
  std::vector<core::EntreePhrase> journal;
  for (int i = 0; i < 5000; ++i) journal.push_back(enregistrement(i));
  if (!plateforme::remplacer_fichier(dossier / "journal.json", core::ecrire_journal(journal)).ok()) return 1;

  coquille::VerrouJournal verrou(dossier);
  const std::vector<core::Explanation> retenues = {
      {"manger", "mangé", "Participe passé après avoir", "On écrit le participe passé.", false}};
  const std::string texte = "Hier, j'ai manger une pomme. Elle était bonne.";

  // An odd count gives a true median: after the sort, index 20 has 20 durations on either side.
  constexpr int kTours = 41;
  std::vector<double> durees;
  for (int i = 0; i < kTours; ++i) {
    auto debut = std::chrono::steady_clock::now();
    coquille::ajouter_au_journal(verrou, retenues, "fr", texte);
    durees.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count());
  }
  std::sort(durees.begin(), durees.end());
  // Size of the whole file after the last round; it stands for the bytes of one merge as long as a
  // merge rewrites the entire file.
  auto taille = fs::file_size(dossier / "journal.json");
  auto relus = coquille::charger_journal_phrases(dossier);
  std::printf("fusion d'une correction dans un journal de %zu enregistrements : médiane %.2f ms (min %.2f, max %.2f) sur %d tours\n",
              relus.size(), durees[kTours / 2], durees.front(), durees.back(), kTours);
  std::printf("octets écrits par fusion : %ju\n", static_cast<uintmax_t>(taille));
  // dossier is the inner "data" folder, so its parent, the randomly named one, has to go to clear
  // both.
  fs::remove_all(dossier.parent_path());
  // After 41 merges the count must still be 5000; a journal that grew or lost records makes the
  // run fail.
  return relus.size() == 5000 ? 0 : 1;
}
