/*
 * Checks the journal summaries (rule_trends, rule_counts, week_groups, mastery_summary) and
 * journal_day on journals built in memory. The current time is passed in as a fixed noon, so
 * nothing depends on the clock. The first tests pin single limits: empty journals, rules without a
 * key, the edges of a week, the 29-day limit, ties and non-finite dates. The last one gives the
 * four summaries one generated journal and compares them with a recount in plain maps, where
 * has_rule_key and rule_key decide which records belong together.
 */
#include "vartel/core/statistiques.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vartel/core/regles.h"

namespace vartel::core {
namespace {

constexpr double JOUR = 86'400.0;
constexpr double SEMAINE = 604'800.0;
// Noon of some day, far from the epoch.
constexpr double MIDI = 9'000.0 * JOUR + 43'200.0;

JournalEntry e(double date, std::string regle, std::string why = "", std::string avant = "a", std::string apres = "b") {
  return JournalEntry{date, "fr", std::move(regle), std::move(why), std::move(avant), std::move(apres), Severity::major};
}

TEST(Statistiques, JournalVide) {
  EXPECT_TRUE(rule_trends({}, MIDI, 0, 5).empty());
  EXPECT_TRUE(week_groups({}, MIDI).empty());
  EXPECT_TRUE(rule_counts({}, 10).empty());
  // With no rules the share must be an exact 0: dividing 0 by 0 would give a NaN, and a NaN equals
  // nothing, itself included.
  const MasterySummary m = mastery_summary({}, MIDI, 0);
  EXPECT_EQ(m.rules, 0u);
  EXPECT_EQ(m.mastered, 0u);
  EXPECT_EQ(m.share, 0.0);
}

TEST(Statistiques, ReglesSansCleIgnorees) {
  const std::vector<JournalEntry> j = {e(MIDI, "()"), e(MIDI, ""), e(MIDI, " (x)"), e(MIDI, "accord")};
  EXPECT_EQ(rule_trends(j, MIDI, 0, 5).size(), 1u);
  EXPECT_EQ(week_groups(j, MIDI).size(), 1u);
  EXPECT_EQ(rule_counts(j, 10).size(), 1u);
  EXPECT_EQ(mastery_summary(j, MIDI).rules, 1u);
}

TEST(Statistiques, LimitesDeLaSemaine) {
  struct Cas {
    double date;
    bool dedans;
  };
  // Both ends of the week are included, to the second: a record exactly 604,800 s back counts, one
  // second more does not, and neither does one second in the future. A NaN date fails any range
  // comparison and so stays out.
  const std::vector<Cas> cas = {
      {MIDI - SEMAINE, true}, {MIDI - SEMAINE - 1, false}, {MIDI, true}, {MIDI + 1, false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Cas& c : cas) EXPECT_EQ(week_groups(std::vector{e(c.date, "accord")}, MIDI).size(), c.dedans ? 1u : 0u) << c.date;
}

TEST(Statistiques, CalmeEtMaitriseA29Jours) {
  struct Cas {
    double jours;
    Trend tendance;
    std::uint32_t maitrisees;
  };
  // One record decides both answers: at 28 days the rule is still Decreasing and not mastered, at
  // 29 it turns Quiet and mastered together.
  const std::vector<Cas> cas = {{28, Trend::Decreasing, 0}, {29, Trend::Quiet, 1}, {400, Trend::Quiet, 1}, {0, Trend::Increasing, 0}};
  for (const Cas& c : cas) {
    const std::vector<JournalEntry> j = {e(MIDI - c.jours * JOUR, "accord")};
    const auto lignes = rule_trends(j, MIDI, 0, 5);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].trend, c.tendance) << c.jours;
    EXPECT_EQ(mastery_summary(j, MIDI).mastered, c.maitrisees) << c.jours;
  }
}

TEST(Statistiques, CasesDesSemaines) {
  // Weeks are counted back from the end of the current day, here the start of day 9001, not from
  // now. A record 604,799 s before it is zero whole weeks back and falls in slot 7; at 604,800 s
  // it is one week back, slot 6. At eight weeks no slot is left.
  const double fin_du_jour = std::floor(MIDI / JOUR) * JOUR + JOUR;
  struct Cas {
    double date;
    int case_attendue;  // -1: counted in no week
  };
  const std::vector<Cas> cas = {
      {fin_du_jour - 1, 7},
      {fin_du_jour - SEMAINE + 1, 7},
      {fin_du_jour - SEMAINE, 6},
      {fin_du_jour - 8 * SEMAINE + 1, 0},
      {fin_du_jour - 8 * SEMAINE, -1},
      {fin_du_jour + SEMAINE - 1, 7},  // future, less than a week: the current week
      {fin_du_jour + SEMAINE, -1},
      {std::numeric_limits<double>::quiet_NaN(), 7},  // a NaN distance counts as zero weeks
  };
  for (const Cas& c : cas) {
    const auto lignes = rule_trends(std::vector{e(c.date, "accord")}, MIDI, 0, 5);
    ASSERT_EQ(lignes.size(), 1u);
    // A record outside the eight weeks still counts in the row's total; it is missing from weeks
    // alone.
    EXPECT_EQ(lignes[0].count, 1u);
    std::array<std::uint32_t, 8> attendu{};
    if (c.case_attendue >= 0) attendu[static_cast<std::size_t>(c.case_attendue)] = 1;
    EXPECT_EQ(lignes[0].weeks, attendu) << c.date;
  }
}

TEST(Statistiques, TendancesEtOrdre) {
  // Seven keys meet a limit of five, so r2 to r4 must be cut. Accord has one old record and two
  // new ones and rises; zèbre has two old and one new and falls. "Zèbre" adds to the count of
  // zèbre, but the row keeps the spelling met first.
  std::vector<JournalEntry> j = {e(MIDI - 6 * SEMAINE, "Accord (participe)"), e(MIDI, "accord"), e(MIDI, "accord"),
                                 e(MIDI - 6 * SEMAINE, "zèbre"), e(MIDI - 5 * SEMAINE, "zèbre"), e(MIDI, "Zèbre"),
                                 e(MIDI - 6 * SEMAINE, "Bravo"), e(MIDI - 6 * SEMAINE, "bravo")};
  for (const char* r : {"r1", "r2", "r3", "r4"}) j.push_back(e(MIDI, r));
  const auto lignes = rule_trends(j, MIDI, 0, 5);
  ASSERT_EQ(lignes.size(), 5u);
  // Count descending, then the rule text in byte order ("Accord" before "zèbre").
  EXPECT_EQ(lignes[0].rule, "Accord (participe)");
  EXPECT_EQ(lignes[0].count, 3u);
  EXPECT_EQ(lignes[0].trend, Trend::Increasing);
  EXPECT_EQ(lignes[1].rule, "zèbre");
  EXPECT_EQ(lignes[1].trend, Trend::Decreasing);
  EXPECT_EQ(lignes[2].rule, "Bravo");
  EXPECT_EQ(lignes[2].trend, Trend::Quiet);  // last seen six weeks ago
  EXPECT_EQ(lignes[3].rule, "r1");
  EXPECT_EQ(lignes[3].trend, Trend::Increasing);
  EXPECT_EQ(lignes[0].last, MIDI);
}

TEST(Statistiques, OrdreDesComptesEgaux) {
  // rule_counts orders equal counts by key, rule_trends and week_groups by rule text.
  const std::vector<JournalEntry> j = {e(MIDI, "b"), e(MIDI, "Z")};
  EXPECT_EQ(rule_counts(j, 10)[0].rule, "b");          // key "b" < "z"
  EXPECT_EQ(rule_trends(j, MIDI, 0, 5)[0].rule, "Z");  // "Z" < "b" in bytes
  EXPECT_EQ(week_groups(j, MIDI)[0].rule, "Z");
  EXPECT_EQ(rule_counts(j, 1).size(), 1u);
  // The row's rule is the first record's text for that key.
  const auto lignes = rule_counts(std::vector{e(MIDI, "Accord (x)"), e(MIDI, "accord"), e(MIDI, "b")}, 10);
  EXPECT_EQ(lignes[0].rule, "Accord (x)");
  EXPECT_EQ(lignes[0].count, 2u);
}

TEST(Statistiques, GroupesDeLaSemaine) {
  const std::vector<JournalEntry> j = {
      e(MIDI - 3 * JOUR, "accord", "", "v1", "w1"),
      e(MIDI - 1 * JOUR, "Accord", "Première raison", "v2", "w2"),
      e(MIDI - 2 * JOUR, "accord", "", "v3", "w3"),      // older: keeps before/after of v2
      e(MIDI - 1 * JOUR, "accord", "", "v4", "w4"),      // same date, later in journal: wins
      e(MIDI - 1 * JOUR, "vide", "", "x", "y"),
  };
  const auto groupes = week_groups(j, MIDI);
  ASSERT_EQ(groupes.size(), 2u);
  // Dates do not follow journal order here: v2 is newer than v1 and replaces it, v3 is older and
  // is passed over, v4 ties with v2 and replaces it. All four records count, whichever supplies
  // the texts.
  EXPECT_EQ(groupes[0].rule, "accord");
  EXPECT_EQ(groupes[0].count, 4u);
  EXPECT_EQ(groupes[0].why, "Première raison");  // a later empty why never erases it
  EXPECT_EQ(groupes[0].before, "v4");
  EXPECT_EQ(groupes[0].after, "w4");
  EXPECT_EQ(groupes[1].why, "");
}

TEST(Statistiques, DatesExtremesSansDebordement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(journal_day(nan, 0), 0);
  EXPECT_EQ(journal_day(inf, 0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(journal_day(-inf, 0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(journal_day(-1.0, 0), -1);
  EXPECT_EQ(journal_day(86'399.0, 3'600), 1);
  // The smallest negative double divided by 86,400 rounds to -0, whose floor is 0. The -1 expected
  // here thus asks for more than the floor of a plain division.
  EXPECT_EQ(journal_day(std::nextafter(0.0, -1.0), 0), -1);
  EXPECT_EQ(journal_day(std::nextafter(0.0, 1.0), 0), 0);
  const std::vector<JournalEntry> j = {e(-inf, "a"), e(inf, "b"), e(nan, "c"), e(1e300, "d"), e(-1e300, "e")};
  for (double now : {MIDI, inf, -inf, nan}) {
    const auto lignes = rule_trends(j, now, 0, 10);
    EXPECT_EQ(lignes.size(), 5u);
    const MasterySummary m = mastery_summary(j, now);
    EXPECT_EQ(m.rules, 5u);
    EXPECT_LE(m.mastered, 5u);
  }
  // A NaN date never wins as the latest one.
  const auto lignes = rule_trends(std::vector{e(nan, "a"), e(MIDI, "a")}, MIDI, 0, 1);
  EXPECT_EQ(lignes[0].last, MIDI);
}

// The four functions against a plain recount over a generated journal.
TEST(Statistiques, JournalGenereComparéAUnRecomptage) {
  std::mt19937 alea(2024);
  const std::vector<std::string> regles = {"Accord", "accord (participe)", "Homophones", "conjugaison",
                                           "Élision", "ÉLISION (l')", "ponctuation", "()", "", "Pluriel"};
  std::uniform_int_distribution<std::size_t> choix(0, regles.size() - 1);
  // Negative ages give dates up to three days in the future, and 80 days reaches beyond the eight
  // weeks, so both ends of the ranges are met. Dates are drawn independently, so the journal is
  // not in date order.
  std::uniform_real_distribution<double> age(-3 * JOUR, 80 * JOUR);
  std::vector<JournalEntry> j;
  for (int i = 0; i < 5'000; ++i) {
    const std::size_t r = choix(alea);
    // The last rule is only met long ago, so that some rules count as mastered.
    const double recul = r == regles.size() - 1 ? 40 * JOUR : 0.0;
    j.push_back(e(MIDI - age(alea) - recul, regles[r], i % 7 ? "" : "w"));
  }

  std::map<std::string, std::uint32_t> comptes;
  std::map<std::string, std::uint32_t> semaine;
  std::map<std::string, double> derniere;
  std::uint32_t avec_cle = 0;
  for (const JournalEntry& x : j) {
    if (!has_rule_key(x.rule)) continue;
    ++avec_cle;
    const std::string cle = rule_key(x.rule);
    ++comptes[cle];
    if (!derniere.contains(cle) || x.date > derniere[cle]) derniere[cle] = x.date;
    // The key is created just when a record falls in the week, so the size of this map is also the
    // number of groups expected from week_groups.
    if (x.date >= MIDI - SEMAINE && x.date <= MIDI) ++semaine[cle];
  }

  const auto tous = rule_counts(j, 100);
  ASSERT_EQ(tous.size(), comptes.size());
  std::uint32_t total = 0;
  for (const RuleCount& r : tous) {
    EXPECT_EQ(r.count, comptes[rule_key(r.rule)]) << r.rule;
    total += r.count;
  }
  EXPECT_TRUE(std::is_sorted(tous.begin(), tous.end(), [](auto& a, auto& b) { return a.count > b.count; }));

  const auto tendances = rule_trends(j, MIDI, 0, 100);
  ASSERT_EQ(tendances.size(), comptes.size());
  for (const RuleTrend& t : tendances) {
    const std::string cle = rule_key(t.rule);
    EXPECT_EQ(t.count, comptes[cle]);
    EXPECT_EQ(t.last, derniere[cle]);
    std::uint32_t dans_les_cases = 0;
    for (auto n : t.weeks) dans_les_cases += n;
    // Not an equality: records older than the eight weeks are in count but in no slot.
    EXPECT_LE(dans_les_cases, t.count);
  }

  const auto groupes = week_groups(j, MIDI);
  ASSERT_EQ(groupes.size(), semaine.size());
  for (const WeekGroup& g : groupes) EXPECT_EQ(g.count, semaine[rule_key(g.rule)]) << g.rule;

  const MasterySummary m = mastery_summary(j, MIDI);
  std::uint32_t maitrisees = 0;
  // Calendar days are compared, not elapsed seconds: a record late on day 8971 is 29 days old at
  // noon of day 9000, before 29 times 24 hours have passed. mastery_summary was called without its
  // third argument, so that default has to act as a zero offset for the two to agree.
  for (const auto& [cle, date] : derniere)
    if (std::floor(MIDI / JOUR) - std::floor(date / JOUR) >= 29) ++maitrisees;
  EXPECT_EQ(m.rules, comptes.size());
  EXPECT_EQ(m.mastered, maitrisees);
  EXPECT_DOUBLE_EQ(m.share, static_cast<double>(maitrisees) / comptes.size());
  EXPECT_EQ(total, avec_cle);
  // Without one mastered rule, the comparisons of mastered and share could pass on zeros alone.
  EXPECT_GT(maitrisees, 0u);
}

}  // namespace
}  // namespace vartel::core
