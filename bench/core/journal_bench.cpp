// Timings of the journal figures over the largest journal kept, and of French collation.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vartel/core/collation.h"
#include "vartel/core/journal.h"
#include "vartel/core/resume_jour.h"
#include "vartel/core/revision.h"
#include "vartel/core/statistiques.h"

using namespace vartel::core;

namespace {

// Builds a reproducible journal around a fixed "now", then runs the journal functions over it
// several times each and prints the mean time per call, ending with a sort of made-up words. The
// inputs are prepared once outside the timers and shared by the measures. Every timed call adds
// some result to one global total, which is printed last.
constexpr double JOUR = 86'400.0;
// Noon of day 9,000, that is 777,643,200 s; a fixed value keeps the day boundaries the same from
// run to run.
constexpr double MAINTENANT = 9'000.0 * JOUR + 43'200.0;

const std::vector<std::string> REGLES = {
    "Accord du participe passé avec avoir", "Homophones (a / à)", "Accord du verbe", "Conjugaison : futur",
    "Élision", "Ponctuation", "Les majuscules", "Pluriel des noms", "Accord de l'adjectif", "Subjonctif",
    "ce / se", "son / sont", "Coquille", "Orthographe", "Négation", "Accents"};
const std::vector<std::pair<std::string, std::string>> FAUTES = {
    {"a", "à"},           {"ces", "ses"},       {"et", "est"},         {"mangé", "manger"},
    {"on", "ont"},        {"ca", "ça"},         {"quand même", "quand même"}, {"leur", "leurs"},
    {"sur", "sûr"},       {"peu", "peut"},      {"arrivés", "arrivées"}, {"ou", "où"}};

std::vector<EntreePhrase> journal(std::size_t n) {
  // The fixed seed gives the same ages on each run with a given standard library. They are drawn
  // at random, so the records are not in date order.
  std::mt19937 alea(7);
  std::uniform_real_distribution<double> age(0, 10 * JOUR);
  std::vector<EntreePhrase> j;
  j.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // 12 faults and 16 rules cycle at different lengths, so a fault meets several rules: fault 0
    // goes with rule 0 at i = 0 and with rule 12 at i = 12.
    const auto& [avant, apres] = FAUTES[i % FAUTES.size()];
    EntreePhrase e;
    e.entree = JournalEntry{MAINTENANT - age(alea), i % 5 ? "fr" : "en", REGLES[i % REGLES.size()], "Une explication.",
                            avant, apres, Severity::major};
    // Holds the faulty word, which cloze_sentence is later given to look for, and the index, which
    // keeps sentences distinct when a fault comes round again.
    e.phrase = "Hier soir, le chat de la voisine " + avant + " traversé la rue très vite, puis il est reparti n°" +
               std::to_string(i) + ".";
    j.push_back(std::move(e));
  }
  return j;
}

template <class F>
double microsecondes(F&& f, int tours) {
  const auto debut = std::chrono::steady_clock::now();
  for (int i = 0; i < tours; ++i) f();
  const auto fin = std::chrono::steady_clock::now();
  // A mean, not a median: one slow call raises the figure. tours must be above zero.
  return std::chrono::duration<double, std::micro>(fin - debut).count() / tours;
}

// Results are summed and printed so that no call can be optimised away.
std::size_t puits = 0;

}  // namespace

int main() {
  const std::vector<EntreePhrase> phrases = journal(JOURNAL_MAX);
  std::vector<JournalEntry> entrees;
  for (const auto& p : phrases) entrees.push_back(p.entree);
  // Start of day 8,993, which is 7.5 days before MAINTENANT. With ages spread evenly over ten
  // days, about three quarters of the records are later than this.
  const double cutoff = std::floor(MAINTENANT / JOUR) * JOUR - 7 * JOUR;
  const std::string aujourdhui = day_string(MAINTENANT);

  std::printf("journal of %zu records\n", entrees.size());
  std::printf("rule_trends        %10.1f us\n", microsecondes([&] { puits += rule_trends(entrees, MAINTENANT, 0, 5).size(); }, 20));
  std::printf("week_groups        %10.1f us\n", microsecondes([&] { puits += week_groups(entrees, MAINTENANT).size(); }, 20));
  std::printf("rule_counts        %10.1f us\n", microsecondes([&] { puits += rule_counts(entrees, 10).size(); }, 20));
  std::printf("mastery_summary    %10.1f us\n", microsecondes([&] { puits += mastery_summary(entrees, MAINTENANT).rules; }, 20));
  std::printf("review_card_indices%10.1f us\n", microsecondes([&] { puits += review_card_indices(phrases, cutoff).size(); }, 10));
  // The selection of cards is timed again here; subtract the line above to get the cost of the
  // sentences and choices alone.
  std::printf("cards of all keys  %10.1f us (cloze and choices of every card)\n", microsecondes([&] {
                for (std::size_t i : review_card_indices(phrases, cutoff)) {
                  puits += cloze_sentence(phrases[i].phrase, phrases[i].entree.before).size();
                  puits += quiz_options(phrases[i].entree.before, phrases[i].entree.after).size();
                }
              }, 10));
  std::printf("day_summary        %10.1f us\n", microsecondes([&] { puits += day_summary(entrees, aujourdhui).regles.size(); }, 20));
  std::printf("day_payload        %10.1f us\n", microsecondes([&] { puits += day_payload(entrees, aujourdhui).has_value(); }, 20));
  std::vector<JournalEntry> un_seul_jour = entrees;
  // Gives all records the same date, 777,600,060 s, so that they share one day instead of being
  // spread over ten.
  for (auto& x : un_seul_jour) x.date = std::floor(MAINTENANT / JOUR) * JOUR + 60;
  std::printf("day_summary, 5,000 records on the day %10.1f us\n",
              microsecondes([&] { puits += day_summary(un_seul_jour, aujourdhui).regles.size(); }, 20));
  std::printf("journal_days       %10.1f us\n", microsecondes([&] { puits += journal_days(entrees).size(); }, 20));
  // Serialised once outside the timer, so the read measure covers parsing of text in memory and no
  // disk access.
  const std::string texte = ecrire_journal(phrases);
  std::printf("read journal file  %10.1f us (%zu bytes)\n", microsecondes([&] { puits += lire_journal_phrases(texte)->size(); }, 5), texte.size());
  std::printf("write journal file %10.1f us\n", microsecondes([&] { puits += ecrire_journal(phrases).size(); }, 5));

  std::vector<std::string> mots;
  std::mt19937 alea(11);
  // Accents, a ligature and capitals are mixed in so that the comparison has more than plain ASCII
  // to order.
  const std::vector<std::string> syllabes = {"ba", "cé", "dè", "fê", "gi", "hô", "jü", "ko", "lù", "mœ", "Na", "pa", "ÇA", "rè", "so", "té"};
  // Both bounds are inclusive, hence the size minus one; words get 1 to 4 syllables.
  std::uniform_int_distribution<std::size_t> s(0, syllabes.size() - 1), longueur(1, 4);
  for (int i = 0; i < 10'000; ++i) {
    std::string mot;
    // The length is drawn once, when the loop starts, and k counts down from it.
    for (std::size_t k = longueur(alea); k > 0; --k) mot += syllabes[s(alea)];
    mots.push_back(std::move(mot));
  }
  std::printf("collation of %zu words %10.1f us\n", mots.size(), microsecondes([&] {
                // The sort works in place, so each round needs a fresh unsorted copy; otherwise
                // the later rounds would sort ordered input. The cost of the copy is part of the
                // figure.
                std::vector<std::string> copie = mots;
                std::sort(copie.begin(), copie.end(), FrenchLess{});
                puits += copie.size();
              }, 3));
  std::printf("(checksum %zu)\n", puits);
  return 0;
}
