// The journal dashboard: its texts, its plan over a 5,000-record journal checked against
// counts made here, and its footer clicked in a headless frame.
#include "vartel/ecrans/tableau_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "vartel/essais/cadres.h"

namespace vartel::ecrans {
namespace {

using core::JournalEntry;
using Genre = PieceTableau::Genre;

// Shares are rounded to the nearest percent, 12.5 going up to 13, and held within 0 to 100. NaN
// gives 0. The huge and infinite cases matter because converting an out-of-range double to an
// integer is undefined in C++.
TEST(TableauJournal, TextsAndSaturatedShares) {
  EXPECT_EQ(mot_tendance(core::Trend::Quiet), "acquise");
  EXPECT_EQ(mot_tendance(core::Trend::Decreasing), "recule");
  EXPECT_EQ(mot_tendance(core::Trend::Flat), "stable");
  EXPECT_EQ(mot_tendance(core::Trend::Increasing), "revient");
  struct Cas {
    double part;
    std::int64_t attendu;
  };
  const Cas cas[] = {{0.5, 50},  {0.125, 13}, {0.4167, 42}, {0.0, 0}, {1.0, 100},
                     {std::nan(""), 0}, {1e300, 100}, {-1e300, 0}, {std::numeric_limits<double>::infinity(), 100},
                     {-0.2, 0}};
  for (const Cas& c : cas) EXPECT_EQ(pourcentage(c.part), c.attendu) << c.part;
  EXPECT_EQ(ligne_maitrise({SourceMaitrise::Genre::Compte, 12, 5, 0.4167}),
            "42 % des règles maîtrisées de ton compte (5 sur 12)");
  EXPECT_EQ(ligne_maitrise(maitrise_appareil({3, 1, 1.0 / 3.0})), "33 % des règles maîtrisées sur cet appareil (1 sur 3)");
  // A default source has no mastery to report and gives an empty line.
  EXPECT_EQ(ligne_maitrise({}), "");
  EXPECT_EQ(semaines_en_texte({0, 1, 0, 2, 0, 0, 3, 1}), "0 1 0 2 0 0 3 1");
}

// Keeps just the headings, in plan order, so one comparison checks which sections exist and how
// they follow each other.
std::vector<std::string> titres(const std::vector<PieceTableau>& plan) {
  std::vector<std::string> t;
  for (const auto& p : plan)
    if (p.genre == Genre::Titre) t.push_back(p.texte);
  return t;
}

// With nothing to report the plan is empty, without even its title, and a device summary of zero
// rules counts as nothing. Account mastery alone is enough to bring back the title, its line and a
// separator.
TEST(TableauJournal, EmptyJournal) {
  EXPECT_TRUE(plan_tableau({}, {}, {}, {}).empty());
  EXPECT_TRUE(plan_tableau({}, {}, maitrise_appareil({}), {}).empty());
  const auto plan = plan_tableau({}, {}, {SourceMaitrise::Genre::Compte, 12, 5, 0.4167}, {});
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].texte, "Tableau de bord");
  EXPECT_EQ(plan[1].texte, "42 % des règles maîtrisées de ton compte (5 sur 12)");
  EXPECT_TRUE(plan[1].gras);
  EXPECT_EQ(plan[2].genre, Genre::Separateur);
}

// 15 rules with distinct counts (50, 90, ..., 610 plus 50 more for the last), shuffled.
std::vector<JournalEntry> journal_5000() {
  std::vector<JournalEntry> j;
  for (int r = 0; r < 15; ++r) {
    // The base counts add up to 15 * 50 + 40 * 105 = 4950, and the extra 50 brings the journal to
    // 5000. No two rules tie, so the order of the most frequent ones is fully determined.
    const int n = 50 + 40 * r + (r == 14 ? 50 : 0);
    for (int i = 0; i < n; ++i) {
      JournalEntry e;
      e.language = "fr";
      e.rule = "Règle numéro " + std::to_string(r);
      // Numbering by the current size makes each text unique, so a record shown in the wrong place
      // can't pass for another.
      e.before = "avant" + std::to_string(j.size());
      e.after = "après" + std::to_string(j.size());
      j.push_back(e);
    }
  }
  // A fixed seed gives the same shuffle on each run. The walk goes from the end and swaps each
  // record with one at or before it. The index uses the high bits because the low bits of such a
  // generator repeat quickly.
  std::uint64_t graine = 12345;
  for (std::size_t i = j.size() - 1; i > 0; --i) {
    graine = graine * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(j[i], j[(graine >> 33) % (i + 1)]);
  }
  // Dates are set after the shuffle, so position and age agree and the last record is the newest.
  // At one minute apart, 5000 records span under three and a half days, so the whole journal fits
  // in one week.
  for (std::size_t i = 0; i < j.size(); ++i) j[i].date = 800'000'000.0 + 60.0 * static_cast<double>(i);
  return j;
}

TEST(TableauJournal, PlanOfALargeJournal) {
  const auto journal = journal_5000();
  ASSERT_EQ(journal.size(), 5000u);
  // One second after the newest record, so no date lies in the future.
  const double maintenant = journal.back().date + 1.0;
  const auto tendances = core::rule_trends(journal, maintenant, 0, 5);
  const auto semaine = core::week_groups(journal, maintenant);
  const auto plan = plan_tableau(journal, tendances, maitrise_appareil(core::mastery_summary(journal, maintenant)), semaine);
  EXPECT_EQ(titres(plan), (std::vector<std::string>{"Tableau de bord", "Ta semaine", "Tes règles les plus fréquentes",
                                                    "Dernières corrections"}));

  // Frequent rules: counted here by rule text, the ten largest, count first.
  std::map<std::string, int> comptes;
  for (const auto& e : journal) ++comptes[e.rule];
  std::vector<std::pair<int, std::string>> tries;
  // The count comes first in the pair so that sorting compares counts before names. Sorting
  // through reverse iterators then puts the largest first.
  for (const auto& [r, n] : comptes) tries.push_back({n, r});
  std::sort(tries.rbegin(), tries.rend());
  std::vector<std::string> attendues;
  for (std::size_t i = 0; i < 10; ++i) attendues.push_back(std::to_string(tries[i].first) + "  " + tries[i].second);
  // The search compares a whole piece, so the heading's tint and flags must match along with its
  // text.
  auto debut = std::find(plan.begin(), plan.end(), PieceTableau{Genre::Titre, "Tes règles les plus fréquentes",
                                                                PieceTableau::Teinte::Accent, true, true, false});
  ASSERT_NE(debut, plan.end());
  std::vector<std::string> lues;
  // Reading stops at the first piece that isn't plain text, so an eleventh rule would be read too
  // and fail the comparison.
  for (auto it = debut + 1; it != plan.end() && it->genre == Genre::Texte; ++it) lues.push_back(it->texte);
  EXPECT_EQ(lues, attendues);
  EXPECT_EQ(lues.front(), "660  Règle numéro 14");

  // Latest corrections: the last twenty records, newest first, as before / -> / after / rule.
  auto dernieres = std::find_if(plan.begin(), plan.end(), [](auto& p) { return p.texte == "Dernières corrections"; });
  // The section must close the plan: one heading, then twenty records of four pieces. If the
  // heading were not found the distance would be 0, and the test would stop before reading past
  // the end.
  ASSERT_EQ(plan.end() - dernieres, 1 + 20 * 4);
  for (int i = 0; i < 20; ++i) {
    const JournalEntry& e = journal[journal.size() - 1 - i];
    auto p = dernieres + 1 + 4 * i;
    EXPECT_EQ(p[0].genre, Genre::Barre);
    EXPECT_EQ(p[0].texte, e.before);
    EXPECT_EQ(p[1].texte, "->");
    EXPECT_EQ(p[1].teinte, PieceTableau::Teinte::AccentClair);
    EXPECT_EQ(p[2].texte, e.after);
    EXPECT_EQ(p[3].texte, e.rule);
    EXPECT_TRUE(p[3].petit);
  }

  // Trends: "rule (total x)", the word, the eight weeks.
  ASSERT_EQ(tendances.size(), 5u);
  // The first trend takes three pieces in a row, starting at index 2.
  EXPECT_EQ(plan[2].texte, tendances[0].rule + " (" + std::to_string(tendances[0].count) + "x)");
  EXPECT_EQ(plan[3].texte, mot_tendance(tendances[0].trend));
  EXPECT_EQ(plan[4].texte, semaines_en_texte(tendances[0].weeks));

  // The week: records of the last seven days counted here, one group per rule.
  std::map<std::string, int> semaine_ici;
  for (const auto& e : journal)
    if (e.date >= maintenant - 7 * 86'400.0) ++semaine_ici[e.rule];
  ASSERT_EQ(semaine.size(), semaine_ici.size());
  // Equal sizes plus a match for each group mean the two sets of rules agree. A rule absent from
  // the local count would be looked up as "(0x)" and not be found. Bold is asked for because trend
  // pieces use the same text pattern.
  for (const auto& g : semaine) {
    const std::string ligne = g.rule + " (" + std::to_string(semaine_ici[g.rule]) + "x)";
    EXPECT_NE(std::find_if(plan.begin(), plan.end(), [&](auto& p) { return p.texte == ligne && p.gras; }), plan.end())
        << ligne;
  }
}

// No dates are set, so the order can come only from position: the last record is shown first.
// Three records make 1 + 3 * 4 = 13 pieces, and the oldest starts at 1 + 4 * 2 = 9.
TEST(TableauJournal, FewEntriesNewestFirst) {
  std::vector<JournalEntry> j(3);
  for (int i = 0; i < 3; ++i) {
    // The spellings differ only in case and must be counted as one rule, three times.
    j[i].rule = i == 0 ? "Accord du participe" : "accord du participe";
    j[i].before = "b" + std::to_string(i);
    j[i].after = "a" + std::to_string(i);
  }
  const auto plan = plan_tableau(j, {}, {}, {});
  auto d = std::find_if(plan.begin(), plan.end(), [](auto& p) { return p.texte == "Dernières corrections"; });
  ASSERT_EQ(plan.end() - d, 13);
  EXPECT_EQ(d[1].texte, "b2");
  EXPECT_EQ(d[9].texte, "b0");
  // The first record names the rule.
  EXPECT_NE(std::find_if(plan.begin(), plan.end(), [](auto& p) { return p.texte == "3  Accord du participe"; }),
            plan.end());
}

class CadresJournal : public vartel::essais::Cadres {};

TEST_F(CadresJournal, FooterButtonsAndABodyThatDraws) {
  const auto journal = journal_5000();
  const double maintenant = journal.back().date + 1.0;
  const auto tendances = core::rule_trends(journal, maintenant, 0, 5);
  const auto semaine = core::week_groups(journal, maintenant);
  const SourceMaitrise m{SourceMaitrise::Genre::Compte, 12, 5, 0.4167};
  for (auto [libelle, attendu] : {std::pair{"Réviser", ActionJournal::Reviser},
                                  std::pair{"Réglages", ActionJournal::Reglages},
                                  std::pair{"Fermer", ActionJournal::Fermer}}) {
    // A new list for each button, so a press from the previous round can't carry over. Comparing
    // it with a single element also checks that one click reports its action once, whatever number
    // of frames the click takes.
    std::vector<ActionJournal> actions;
    // The body scrolls in its own area so the footer stays on screen.
    auto pied = [&] {
      // Dear ImGui wants EndChild called whatever BeginChild returned, so the result isn't tested.
      ImGui::BeginChild("corps", ImVec2(0, 500));
      tableau_de_bord(palette(true), journal, tendances, m, semaine);
      ImGui::EndChild();
      if (auto a = boutons_journal(palette(true)); a != ActionJournal::Aucune) actions.push_back(a);
    };
    cliquer(libelle, pied);
    EXPECT_EQ(actions, std::vector<ActionJournal>{attendu}) << libelle;
  }
}

}  // namespace
}  // namespace vartel::ecrans
