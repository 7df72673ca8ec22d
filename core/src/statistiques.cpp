/*
 * Computes per-rule figures from journal entries: trends, groups for the past week, counts and a
 * mastery share. The four summaries follow one path: par_cle drops the entries without a usable
 * rule key, a map merges the rest by key, and the lines are then sorted or totalled. Trends and
 * mastery measure age in local days through journal_day, whereas week_groups uses a sliding window
 * in seconds. Nothing is kept between calls, so they can be made in any order.
 */
#include "vartel/core/statistiques.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "vartel/core/regles.h"

namespace vartel::core {

namespace {

constexpr double SECONDES_PAR_SEMAINE = 604'800.0;
// Tested with >=, while the limit below is tested with >, so both take effect from the 29th day
// without the rule.
constexpr std::int64_t JOURS_AVANT_MAITRISE = 29;
constexpr std::int64_t JOURS_AVANT_CALME = 28;

// Truncation toward zero with saturation; NaN gives 0.
std::int64_t vers_entier(double x) {
  if (std::isnan(x)) return 0;
  constexpr double borne = 9'223'372'036'854'775'808.0;  // 2^63
  // 2^63 itself does not fit in the type, hence >= here; -2^63 does fit, hence the strict test on
  // the next line. Casting a value out of range would be undefined.
  if (x >= borne) return std::numeric_limits<std::int64_t>::max();
  if (x < -borne) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::int64_t ecart_jours(std::int64_t a, std::int64_t b) {
  std::int64_t d = 0;
  // On overflow the result saturates on the side of the true difference, so comparisons with a day
  // limit still come out right.
  if (__builtin_sub_overflow(a, b, &d)) return a < b ? std::numeric_limits<std::int64_t>::min()
                                                      : std::numeric_limits<std::int64_t>::max();
  return d;
}

// The later of two dates; a NaN date never wins.
double plus_tard(double a, double b) {
  return std::fmax(a, b);
}

// Walks the records that have a rule key, with their key.
template <class Visiteur>
void par_cle(std::span<const JournalEntry> entrees, Visiteur visiter) {
  for (const JournalEntry& e : entrees) {
    std::string cle = rule_key(e.rule);
    if (rule_key_is_usable(cle)) visiter(std::move(cle), e);
  }
}

// Count descending, then rule text ascending; stable.
template <class Ligne>
void trier_par_compte_puis_regle(std::vector<Ligne>& lignes) {
  std::stable_sort(lignes.begin(), lignes.end(), [](const Ligne& a, const Ligne& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.rule < b.rule;
  });
}

// Moves the lines out in ascending key order; the table's values must not be read afterwards.
template <class Ligne>
std::vector<Ligne> valeurs(std::map<std::string, Ligne>& table) {
  std::vector<Ligne> lignes;
  lignes.reserve(table.size());
  for (auto& [cle, ligne] : table) lignes.push_back(std::move(ligne));
  return lignes;
}

Trend tendance(const RuleTrend& ligne, std::int64_t aujourdhui, std::int32_t offset) {
  // Tested first, so a rule last seen 30 days ago is quiet even if its older weeks would make it
  // decreasing.
  if (ecart_jours(aujourdhui, journal_day(ligne.last, offset)) > JOURS_AVANT_CALME) return Trend::Quiet;
  std::uint64_t recent = 0;
  std::uint64_t ancien = 0;
  // Slots 0 to 3 hold the four older weeks and 4 to 7 the four recent ones, as filled by
  // rule_trends.
  for (std::size_t i = 0; i < 4; ++i) ancien += ligne.weeks[i];
  for (std::size_t i = 4; i < 8; ++i) recent += ligne.weeks[i];
  if (recent > ancien) return Trend::Increasing;
  if (recent < ancien) return Trend::Decreasing;
  return Trend::Flat;
}

}  // namespace

std::int64_t journal_day(double date, std::int32_t offset) {
  const double t = date + offset;
  double jour = std::floor(t / SECONDES_PAR_JOUR);
  // The quotient of a tiny negative time underflows to zero: that instant is still the day before.
  if (jour * SECONDES_PAR_JOUR > t) jour -= 1.0;
  return vers_entier(jour);
}

std::vector<RuleTrend> rule_trends(std::span<const JournalEntry> entrees, double now, std::int32_t offset,
                                   std::size_t limite) {
  const std::int64_t aujourdhui = journal_day(now, offset);
  // The end of the local day, moved back to the time base of the dates, so that weeks are counted
  // from midnight and not from the current hour.
  const double fin = (static_cast<double>(aujourdhui) + 1.0) * SECONDES_PAR_JOUR - offset;
  std::map<std::string, RuleTrend> table;
  par_cle(entrees, [&](std::string cle, const JournalEntry& e) {
    auto [it, nouveau] = table.try_emplace(std::move(cle));
    RuleTrend& ligne = it->second;
    if (nouveau) {
      ligne.rule = e.rule;
      ligne.last = e.date;
    }
    ++ligne.count;
    ligne.last = plus_tard(ligne.last, e.date);
    const std::int64_t semaine = vers_entier((fin - e.date) / SECONDES_PAR_SEMAINE);
    // The newest week goes in the last slot: an entry 8 days before `fin` gives 1 and lands in
    // slot 6. Entries older than eight weeks still add to the total count.
    if (semaine >= 0 && semaine <= 7) ++ligne.weeks[static_cast<std::size_t>(7 - semaine)];
  });
  std::vector<RuleTrend> lignes = valeurs(table);
  trier_par_compte_puis_regle(lignes);
  if (lignes.size() > limite) lignes.resize(limite);
  // Done after the cut, so trends are computed only for the lines returned.
  for (RuleTrend& ligne : lignes) ligne.trend = tendance(ligne, aujourdhui, offset);
  return lignes;
}

std::vector<WeekGroup> week_groups(std::span<const JournalEntry> entrees, double now) {
  struct Groupe {
    WeekGroup ligne;
    double derniere = 0.0;
  };
  std::map<std::string, Groupe> table;
  par_cle(entrees, [&](std::string cle, const JournalEntry& e) {
    // Both ends of the window are included, and the negated test also drops NaN dates.
    if (!(e.date >= now - SECONDES_PAR_SEMAINE && e.date <= now)) return;
    auto [it, nouveau] = table.try_emplace(std::move(cle));
    Groupe& g = it->second;
    if (nouveau) {
      g.ligne = WeekGroup{e.rule, e.why, e.before, e.after, 1};
      g.derniere = e.date;
      return;
    }
    ++g.ligne.count;
    // On equal dates the entry later in the list supplies the example.
    if (e.date >= g.derniere) {
      g.derniere = e.date;
      g.ligne.before = e.before;
      g.ligne.after = e.after;
    }
    // An empty explanation does not erase one already kept.
    if (!e.why.empty()) g.ligne.why = e.why;
  });
  std::vector<WeekGroup> lignes;
  lignes.reserve(table.size());
  for (auto& [cle, g] : table) lignes.push_back(std::move(g.ligne));
  trier_par_compte_puis_regle(lignes);
  return lignes;
}

std::vector<RuleCount> rule_counts(std::span<const JournalEntry> entrees, std::size_t limite) {
  std::map<std::string, RuleCount> table;
  par_cle(entrees, [&](std::string cle, const JournalEntry& e) {
    auto [it, nouveau] = table.try_emplace(std::move(cle));
    if (nouveau) it->second.rule = e.rule;
    ++it->second.count;
  });
  std::vector<RuleCount> lignes = valeurs(table);
  // Comparing counts alone is enough: the lines arrive in key order and the stable sort keeps it
  // for ties.
  std::stable_sort(lignes.begin(), lignes.end(),
                   [](const RuleCount& a, const RuleCount& b) { return a.count > b.count; });
  if (lignes.size() > limite) lignes.resize(limite);
  return lignes;
}

MasterySummary mastery_summary(std::span<const JournalEntry> entrees, double now, std::int32_t offset) {
  const std::int64_t aujourdhui = journal_day(now, offset);
  std::map<std::string, double> derniere;
  par_cle(entrees, [&](std::string cle, const JournalEntry& e) {
    auto [it, nouveau] = derniere.try_emplace(std::move(cle), e.date);
    if (!nouveau) it->second = plus_tard(it->second, e.date);
  });
  MasterySummary resume;
  resume.rules = static_cast<std::uint32_t>(derniere.size());
  for (const auto& [cle, date] : derniere)
    if (ecart_jours(aujourdhui, journal_day(date, offset)) >= JOURS_AVANT_MAITRISE) ++resume.mastered;
  // With no rules the share is 0 rather than the NaN of a division by zero.
  resume.share = resume.rules == 0 ? 0.0 : static_cast<double>(resume.mastered) / resume.rules;
  return resume;
}

}  // namespace vartel::core
