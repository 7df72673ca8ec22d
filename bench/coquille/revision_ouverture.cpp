// Opening the weekly review over a journal of 5,000 records (read the file, pick the week's
// cards), then one headless frame of the review screen on its first card. Prints medians.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "donnees/journal_fichier.h"
#include "fenetre/ecran.h"
#include "vartel/core/journal.h"
#include "vartel/ecrans/polices.h"
#include "vartel/plateforme/fichiers.h"

namespace fs = std::filesystem;
using namespace vartel;

namespace {

// Points the home and XDG folders at a temporary tree, writes a journal there, then uses one
// timing helper twice: for creating and entering the review screen, and for drawing it. No path is
// passed to entrer_ecran, so the environment and the file must be in place before the first screen
// is entered. The card count kept from the opening rounds decides the exit code.
template <class F>
double mediane_ms(int tours, F&& f) {
  std::vector<double> d;
  for (int i = 0; i < tours; ++i) {
    auto debut = std::chrono::steady_clock::now();
    f();
    d.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count());
  }
  std::sort(d.begin(), d.end());
  // Exact middle for an odd count (21 rounds, index 10); for an even one it is the upper of the
  // two middle values (200 rounds, index 100). tours must be at least 1, or this indexes an empty
  // vector.
  return d[d.size() / 2];
}

}  // namespace

int main() {
  std::random_device alea;
  const fs::path racine = fs::temp_directory_path() / ("vartel-bench-" + std::to_string(alea()));
  // The last argument overwrites values already set, so the session's own folders are not used.
  setenv("HOME", racine.c_str(), 1);
  setenv("XDG_DATA_HOME", (racine / "l").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (racine / "c").c_str(), 1);
  const fs::path dossier = racine / "l" / "brumelis" / "Vartel" / "data";
  fs::create_directories(dossier);
  std::vector<core::EntreePhrase> journal;
  const double maintenant = coquille::date_maintenant();
  for (int i = 0; i < 5000; ++i) {
    core::EntreePhrase e;
    // Ages run from 500,000 s (about 5.8 days) for the first record down to 100 s for the last, so
    // the whole journal lies within the past seven days.
    e.entree = core::JournalEntry{maintenant - 100.0 * (5000 - i), "fr", "Accord du participe passé avec avoir",
                                  "Le participe s'accorde avec le complément placé avant.",
                                  "mangé" + std::to_string(i % 97), "mangées", core::Severity::major};
    // The sentence repeats the numbered word stored in the entry, so that the fault can be found
    // in its sentence.
    e.phrase = "Les pommes que j'ai mangé" + std::to_string(i % 97) + " hier étaient délicieuses.";
    journal.push_back(std::move(e));
  }
  if (!plateforme::remplacer_fichier(dossier / "journal.json", core::ecrire_journal(journal)).ok()) return 1;

  coquille::ContexteFenetre fenetre;
  size_t cartes = 0;
  const double ouverture = mediane_ms(21, [&] {
    auto ecran = coquille::EtatEcran::nouveau(coquille::Vue::reviser);
    coquille::entrer_ecran(ecran, fenetre, {});
    cartes = ecran.si<coquille::Revision>()->cartes.size();
  });
  std::printf("ouverture de la révision sur 5 000 enregistrements : médiane %.2f ms (%zu cartes)\n", ouverture, cartes);

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(520, 460);
  io.DeltaTime = 1.0f / 60.0f;
  // Stops ImGui from reading or writing its settings file.
  io.IniFilename = nullptr;
  if (!ecrans::charger_polices(*io.Fonts).ok()) return 1;
  // Entered once, outside the timer, so the frames below measure drawing alone and share one
  // screen state.
  auto ecran = coquille::EtatEcran::nouveau(coquille::Vue::reviser);
  coquille::entrer_ecran(ecran, fenetre, {});
  const double cadre = mediane_ms(200, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("vue", nullptr, ImGuiWindowFlags_NoDecoration);
    coquille::dessiner_ecran(ecran, fenetre, ecrans::palette(false), {}, {});
    ImGui::End();
    // Render only builds the draw lists; with no backend, nothing reaches a display. The vertex
    // count printed below is that of the last frame.
    ImGui::Render();
  });
  std::printf("un cadre de la révision (première carte) : médiane %.3f ms, %d sommets\n", cadre,
              ImGui::GetDrawData()->TotalVtxCount);
  ImGui::DestroyContext();
  fs::remove_all(racine);
  // The 5,000 records hold 97 distinct faulty words, and one card is expected for each.
  return cartes == 97 ? 0 : 1;
}
