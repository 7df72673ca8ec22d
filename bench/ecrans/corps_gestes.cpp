// CPU time of one headless frame of the heaviest bodies: the corriger result with a
// 5,000-character text and 40 explanations, the question history with 20 rich answers, the
// journal dashboard over 5,000 records (the week's groups recomputed every frame, as the
// screen drawing does), and a 2 MB answer as a translation and as a rich answer: every
// frame after the first draws from the layout kept, as an unchanged frame does; the first
// frame (the layout) is printed as the max.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/tableau_journal.h"

using namespace vartel::ecrans;

namespace {

void mesurer(const char* nom, const std::function<void()>& corps) {
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    auto debut = std::chrono::steady_clock::now();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(440, 600));
    ImGui::Begin("vue", nullptr, ImGuiWindowFlags_NoDecoration);
    corps();
    ImGui::End();
    ImGui::Render();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s médiane %.3f ms  max %.3f ms  (%zu cadres)\n", nom, ms[ms.size() / 2], ms.back(), ms.size());
}

}  // namespace

int main() {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(440, 600);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  if (!charger_polices(*io.Fonts).ok()) return 1;
  const Palette p = palette(false);

  std::string resultat;
  while (resultat.size() < 5000) resultat += "Les enfants sont allés à l'école où ils ont appris à écrire. ";
  resultat.resize(5000);
  std::vector<vartel::core::Explanation> changements;
  for (int i = 0; i < 40; ++i)
    changements.push_back({"allé", "allés", "accord-participe", "Le participe passé avec être s'accorde avec le sujet.", false});
  mesurer("corriger : 5 000 caractères, 40 explications",
          [&] { corps_corriger_resultat(p, resultat, changements, false, std::nullopt); });

  std::vector<std::string> reponses;
  for (int i = 0; i < 20; ++i)
    reponses.push_back("## Accord\n- **Règle** : le participe *s'accorde* avec le sujet ✅\n- Exemple : elles sont "
                       "venues → accord au féminin pluriel\n---\nÀ retenir : avec *avoir*, accord avec le COD placé avant.");
  std::vector<ElementQuestion> historique;
  for (const auto& r : reponses) {
    historique.push_back({ElementQuestion::Genre::Question, "Comment accorder le participe passé ?", nullptr});
    historique.push_back({ElementQuestion::Genre::Reponse, r, nullptr});
  }
  mesurer("question : 20 réponses riches", [&] { corps_question_historique(p, historique, false, std::nullopt); });

  std::vector<vartel::core::JournalEntry> journal;
  for (int i = 0; i < 5000; ++i) {
    vartel::core::JournalEntry e;
    e.date = 800'000'000.0 + 120.0 * i;
    e.language = "fr";
    e.rule = "Règle " + std::to_string(i % 37);
    e.why = "Une explication de la règle.";
    e.before = "avant";
    e.after = "après";
    journal.push_back(e);
  }
  const double maintenant = journal.back().date + 1.0;
  const auto tendances = vartel::core::rule_trends(journal, maintenant, 0, 5);
  const auto maitrise = maitrise_appareil(vartel::core::mastery_summary(journal, maintenant));
  mesurer("journal : 5 000 entrées", [&] {
    const auto semaine = vartel::core::week_groups(journal, maintenant);
    tableau_de_bord(p, journal, tendances, maitrise, semaine);
  });

  std::string deux_mo;
  while (deux_mo.size() < 2'000'000)
    deux_mo += "Les enfants sont allés à l'école : ils ont appris à écrire « bien » pour 15 € par mois.\n";
  std::string consigne;
  std::optional<vartel::core::Lang> cible = vartel::core::Lang::En;
  bool relancer = false;
  mesurer("traduire : réponse de 2 Mo", [&] {
    std::string texte = "source";
    corps_traduire(p, texte, true, cible, deux_mo, false, std::nullopt, false, relancer, {});
  });
  std::vector<ElementQuestion> longue = {{ElementQuestion::Genre::Reponse, deux_mo, nullptr}};
  mesurer("question : réponse riche de 2 Mo", [&] { corps_question_historique(p, longue, false, std::nullopt); });
  ImGui::DestroyContext();
  return 0;
}
