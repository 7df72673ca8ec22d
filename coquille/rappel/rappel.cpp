/*
 * Runs the weekly reminder as an endless series of passes. Each pass starts the catch-up, asks the
 * clock and the local bias whether a notice is due, then counts the week's groups from the
 * journal, shows the notice, stores the date and asks for the journal view. The stored date links
 * the passes: it makes later ones on the same day do nothing. Clock, settings, journal and
 * notifications are reached through OutilsRappel, so the decision itself depends only on the
 * values passed in.
 */
#include "rappel/rappel.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <limits>
#include <thread>

#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "instance/instance.h"
#include "vartel/base/diagnostic.h"
#include "vartel/core/resume_jour.h"
#include "vartel/core/statistiques.h"

namespace vartel::coquille {

namespace {

constexpr std::int64_t kJour = 86'400;
constexpr std::int64_t kNeufHeures = 9 * 3'600;

// An overflow with b above 0 can only go below the range, and with b below 0 only above it, so the
// sign of b picks the limit.
std::int64_t sature_soustraction(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::min()
                                                     : std::numeric_limits<std::int64_t>::max();
  return r;
}

// Rounds towards minus infinity where C++ rounds towards zero: -1 / 86400 gives day -1, not day 0.
std::int64_t division_plancher(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::optional<plateforme::Notification> notification_rappel(std::size_t groupes) {
  if (groupes == 0) return std::nullopt;
  std::string corps = groupes == 1 ? std::string("Une règle revient cette semaine : ouvre ton journal.")
                                   : std::to_string(groupes) + " règles reviennent cette semaine : ouvre ton journal.";
  return plateforme::Notification{kApplicationRappel, kTitreRappel, std::move(corps)};
}

std::optional<std::string> jour_de_rappel(std::int64_t secondes_utc, std::int32_t biais_minutes,
                                          std::string_view dernier_recap) {
  // At bias -120, 07:00 UTC becomes 09:00 local, the first second that passes the test below.
  const std::int64_t locales = sature_soustraction(secondes_utc, std::int64_t{biais_minutes} * 60);
  const std::int64_t jour = division_plancher(locales, kJour);
  // Stays within 0 to 86399, even before 1970, because the day was rounded down.
  const std::int64_t seconde = locales - jour * kJour;
  // 1970-01-01 was a Thursday: Monday is 0.
  const std::int64_t jour_semaine = ((jour + 3) % 7 + 7) % 7;
  if (seconde < kNeufHeures || jour_semaine != 0) return std::nullopt;
  std::string date = core::day_string(static_cast<double>(jour) * kJour - core::EPOQUE_JOURNAL_UNIX);
  if (date == dernier_recap) return std::nullopt;
  return date;
}

std::int32_t biais_local_minutes(std::int64_t secondes_utc) {
  const std::time_t t = static_cast<std::time_t>(secondes_utc);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  // tm_gmtoff counts seconds east of UTC, hence the sign change: 7200 gives -120.
  return static_cast<std::int32_t>(-local.tm_gmtoff / 60);
}

OutilsRappel outils_rappel(std::function<void()> lancer_rattrapage) {
  OutilsRappel o;
  o.secondes_utc = [] {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::max<std::int64_t>(0, s.count());
  };
  o.reglages = &REGLAGES();
  o.journal = [] { return charger_journal(); };
  o.montrer = [](const plateforme::Notification& n) { return plateforme::creer_notifications()->montrer(n); };
  o.ouvrir_journal = [] {
    if (auto dossier = dossier_donnees(); dossier.ok()) (void)deposer_demande(*dossier, "journal");
  };
  o.lancer_rattrapage = std::move(lancer_rattrapage);
  return o;
}

IssueRappel passe_rappel(const OutilsRappel& outils) {
  // Runs at each pass, before the due test, so it does not depend on the day or hour.
  if (outils.lancer_rattrapage) outils.lancer_rattrapage();
  const std::int64_t maintenant = outils.secondes_utc();
  const auto date = jour_de_rappel(maintenant, outils.biais_minutes(maintenant), outils.reglages->copie().dernier_recap);
  if (!date) return IssueRappel::PasDu;

  const auto entrees = outils.journal();
  const double date_journal = static_cast<double>(maintenant) - core::EPOQUE_JOURNAL_UNIX;
  const auto notice = notification_rappel(core::week_groups(entrees, date_journal).size());
  // The date is marked done only once the notice was shown, so a failed one is tried again.
  const bool montre = notice && outils.montrer(*notice).ok();
  if (notice && !montre) return IssueRappel::NonMontre;
  // A week without mistakes stores the date too; otherwise each later pass that Monday would read
  // the journal again.
  outils.reglages->modifier([&](Reglages& r) { r.dernier_recap = *date; });
  if (!montre) return IssueRappel::SansFautes;
  if (outils.ouvrir_journal) outils.ouvrir_journal();
  return IssueRappel::Montre;
}

void rappel_hebdo(std::function<void()> lancer_rattrapage) {
  const OutilsRappel outils = outils_rappel(std::move(lancer_rattrapage));
  for (;;) {
    // An exception leaving a thread body would end the whole process; here it costs one pass and
    // the next follows after the sleep.
    try {
      passe_rappel(outils);
    } catch (const std::exception& e) {
      signaler("rappel", e.what());
    } catch (...) {
      signaler("rappel", "erreur inconnue");
    }
    std::this_thread::sleep_for(std::chrono::seconds(600));
  }
}

}  // namespace vartel::coquille
