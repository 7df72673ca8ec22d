// Sections: civil dates and day bounds · number and day reading · day summaries (rules counted,
// anonymised entries) · payloads · unsent days and upload outcomes.
#include "vartel/core/resume_jour.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vartel/core/regles.h"
#include "vartel/core/statistiques.h"
#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

// 128 bits leave room for sums and products on day counts near the 64-bit limits; saturer brings
// the results back into range.
__extension__ typedef __int128 Large;

// Days from 1 January 1970 to 1 January 2001: 31 years of 365 days plus 8 leap days. Journal dates
// count from the later date.
constexpr std::int64_t JOURS_1970_2001 = 11'323;
constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN64 = std::numeric_limits<std::int64_t>::min();

std::int64_t saturer(Large x) {
  if (x > MAX64) return MAX64;
  if (x < MIN64) return MIN64;
  return static_cast<std::int64_t>(x);
}

// C++ division rounds towards zero, which would put days before the origin in the wrong era: -1 /
// 400 gives 0, and the correction makes it -1.
Large division_plancher(Large a, Large b) {
  Large q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Whole journal days first, then the epoch shift in integers: adding the shift in floating
// point rounds a date a fraction of a microsecond before midnight up to the next day, which
// the day's summary, counting by journal seconds, would not hold.
std::int64_t jours_unix(double date) {
  // NaN has no day, so it is given day 0, which day_string writes as 1970-01-01.
  if (std::isnan(date)) return 0;
  return saturer(static_cast<Large>(journal_day(date, 0)) + JOURS_1970_2001);
}

struct Civile {
  Large annee;
  unsigned mois;
  unsigned jour;
};

// Counts from 1 March of year 0 in eras of 400 years, or 146,097 days, with years starting in
// March so that the leap day comes last. For day 0, z is 719,468, ere 4, doe 135,080, yoe 369, doy
// 306 and mp 10, which gives 1 January 1970.
Civile civil_from_days(std::int64_t jours) {
  const Large z = static_cast<Large>(jours) + 719'468;
  const Large ere = division_plancher(z, 146'097);
  const Large doe = z - ere * 146'097;
  // Takes out the leap days passed so far, so that the division by 365 can't run into the next
  // year near the end of a year.
  const Large yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const Large doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Large mp = (5 * doy + 2) / 153;
  const unsigned jour = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned mois = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  const Large annee = yoe + ere * 400 + (mois <= 2 ? 1 : 0);
  return {annee, mois, jour};
}

// A non-empty decimal number with an optional leading "+", within the type's range.
template <class Entier>
std::optional<Entier> lire_nombre(std::string_view texte) {
  // std::from_chars doesn't accept a leading plus, so one is removed by hand.
  if (texte.starts_with('+')) texte.remove_prefix(1);
  // Without this test a signed type would accept a minus sign.
  if (texte.empty() || texte.front() == '-' || texte.front() == '+') return std::nullopt;
  Entier valeur{};
  const auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  // The whole text must be used up: "12x" is refused, as is a number too large for the type.
  if (ec != std::errc{} || fin != texte.data() + texte.size()) return std::nullopt;
  return valeur;
}

struct DateJour {
  std::int64_t annee;
  std::uint32_t mois;
  std::uint32_t jour;
};

// Requires exactly two dashes, so a negative year, which adds a third, is refused. Zero padding
// isn't required: "2024-1-5" can be read.
std::optional<DateJour> lire_jour(std::string_view texte) {
  const std::size_t t1 = texte.find('-');
  if (t1 == std::string_view::npos) return std::nullopt;
  const std::size_t t2 = texte.find('-', t1 + 1);
  if (t2 == std::string_view::npos || texte.find('-', t2 + 1) != std::string_view::npos) return std::nullopt;
  const auto annee = lire_nombre<std::int64_t>(texte.substr(0, t1));
  const auto mois = lire_nombre<std::uint32_t>(texte.substr(t1 + 1, t2 - t1 - 1));
  const auto jour = lire_nombre<std::uint32_t>(texte.substr(t2 + 1));
  if (!annee || !mois || !jour || *mois < 1 || *mois > 12 || *jour < 1 || *jour > 31) return std::nullopt;
  return DateJour{*annee, *mois, *jour};
}

// The journal dates of a day text: its first second and the first second of the next day.
struct Bornes {
  double debut;
  double fin;
  // The end is excluded, so midnight belongs to the new day only. A NaN date fails both
  // comparisons and is in no day.
  bool contient(double date) const { return date >= debut && date < fin; }
};

std::optional<Bornes> bornes_du_jour(std::string_view texte) {
  const auto date = lire_jour(texte);
  if (!date) return std::nullopt;
  // Goes back from the 1970 count to the journal's: 2001-01-02 becomes day 1, so debut is one
  // SECONDES_PAR_JOUR and fin is two.
  const Large jours = static_cast<Large>(days_from_civil(date->annee, date->mois, date->jour)) - JOURS_1970_2001;
  const double debut = static_cast<double>(saturer(jours)) * SECONDES_PAR_JOUR;
  return Bornes{debut, debut + SECONDES_PAR_JOUR};
}

// The record with its catalogue id as rule and no text at all.
JournalEntry sous_identifiant(const JournalEntry& e, std::string_view id) {
  // Values are given by position, so the order must follow the declaration of JournalEntry; the
  // three empty ones clear the fields between rule and severity.
  return JournalEntry{e.date, e.language, std::string(id), {}, {}, {}, e.severity};
}

// On equal counts the first in key order wins: 3 for "en" and 3 for "fr" gives "en". An empty map
// gives an empty text.
std::string langue_du_jour(const std::map<std::string, std::uint32_t, std::less<>>& langues) {
  std::string meilleure;
  std::uint32_t plus = 0;
  // Ascending keys: a later language wins only with a strictly larger count.
  for (const auto& [langue, n] : langues)
    if (n > plus) meilleure = langue, plus = n;
  return meilleure;
}

// The rows leave the map in key order and the sort is stable, so rules with equal counts stay
// alphabetical and the cut gives the same result on each run.
void garder_les_plus_frequentes(std::map<std::string, RuleDayCount>& regles) {
  if (regles.size() <= MAX_REGLES_PAR_JOUR) return;
  std::vector<std::pair<std::string, RuleDayCount>> lignes(regles.begin(), regles.end());
  std::stable_sort(lignes.begin(), lignes.end(),
                   [](const auto& a, const auto& b) { return a.second.n > b.second.n; });
  lignes.resize(MAX_REGLES_PAR_JOUR);
  regles = std::map<std::string, RuleDayCount>(lignes.begin(), lignes.end());
}

}  // namespace

nlohmann::json RuleDayCount::to_value() const {
  nlohmann::json v = nlohmann::json::object();
  v["gravite"] = std::string(severity_text(gravite));
  v["n"] = n;
  return v;
}

nlohmann::json DaySummary::to_value() const {
  // The library refuses to write ill-formed UTF-8: the texts are made safe here, once.
  nlohmann::json valeurs = nlohmann::json::object();
  for (const auto& [cle, compte] : regles) valeurs[utf8_valide(cle)] = compte.to_value();
  nlohmann::json v = nlohmann::json::object();
  v["jour"] = utf8_valide(jour);
  v["langue"] = utf8_valide(langue);
  v["regles"] = std::move(valeurs);
  return v;
}

// The inverse of civil_from_days, on the same March-based years. For 1 January 1970, y is 1969,
// ere 4, yoe 369 and doy 306, which add up to 719,468 and give 0.
std::int64_t days_from_civil(std::int64_t annee, std::uint32_t mois, std::uint32_t jour) {
  const Large y = static_cast<Large>(annee) - (mois <= 2 ? 1 : 0);
  const Large ere = division_plancher(y, 400);
  const Large yoe = y - 400 * ere;
  // Numbers the months from March as 0. The 153 stands for the days in five months from March, so
  // April starts at (153 + 2) / 5 = 31.
  const Large doy = (153 * ((static_cast<Large>(mois) + 9) % 12) + 2) / 5 + jour - 1;
  return saturer(146'097 * ere + 365 * yoe + yoe / 4 - yoe / 100 + doy - 719'468);
}

// The zero padding makes text order equal date order for years of four digits; unsent_days and
// has_day_in_range compare these texts directly.
std::string day_string(double date) {
  const Civile c = civil_from_days(jours_unix(date));
  // The year of a saturated day count still fits in 64 bits.
  char tampon[48];
  std::snprintf(tampon, sizeof tampon, "%04lld-%02u-%02u", static_cast<long long>(c.annee), c.mois, c.jour);
  return tampon;
}

std::set<std::string> journal_days(std::span<const JournalEntry> entrees) {
  std::set<std::string> jours;
  for (const JournalEntry& e : entrees) jours.insert(day_string(e.date));
  return jours;
}

// Gives nullopt for a rule the catalogue doesn't know, so its free text can't pass through. Any
// language other than "en" is looked up among the French rows.
std::optional<JournalEntry> anonymise_entry(const JournalEntry& entree) {
  const auto id = catalogue_rule_id(entree.rule, entree.language == "en");
  if (!id) return std::nullopt;
  return sous_identifiant(entree, *id);
}

namespace {

// Counts one day's records. `parcourir` calls its argument with the language, the rule
// and the severity of each record of the day.
template <class Parcours>
DaySummary compter_jour(std::string_view jour, Parcours parcourir) {
  DaySummary resume;
  resume.jour = std::string(jour);
  std::map<std::string, std::uint32_t, std::less<>> langues;
  parcourir([&](std::string_view langue, std::string_view regle, Severity gravite) {
    // The language is counted before the rule is checked, so a record whose rule gives no usable
    // key still weighs in the choice of the day's language.
    if (!langue.empty()) {
      // The map's transparent comparison lets a view be searched directly; a string is built only
      // for a language not met before.
      auto it = langues.find(langue);
      if (it == langues.end()) it = langues.emplace(std::string(langue), 0).first;
      ++it->second;
    }
    std::string cle = rule_key(regle);
    if (!rule_key_is_usable(cle)) return;
    auto [it, nouveau] = resume.regles.try_emplace(std::move(cle));
    RuleDayCount& compte = it->second;
    ++compte.n;
    // The first record sets the severity and later ones can only raise it: minor, major, minor
    // ends as major.
    if (nouveau)
      compte.gravite = gravite;
    else if (gravite == Severity::major)
      compte.gravite = Severity::major;
  });
  resume.langue = langue_du_jour(langues);
  // Runs after all records are counted, since a rule met late in the day may still outnumber the
  // others.
  garder_les_plus_frequentes(resume.regles);
  return resume;
}

}  // namespace

// Counts rules under their own names, whether in the catalogue or not. If the day text can't be
// read, the summary holds only that text, with no rules or language.
DaySummary summarise_day(std::span<const JournalEntry> entrees, std::string_view jour) {
  const auto bornes = bornes_du_jour(jour);
  return compter_jour(jour, [&](auto compter) {
    if (!bornes) return;
    for (const JournalEntry& e : entrees)
      if (bornes->contient(e.date)) compter(e.language, e.rule, e.severity);
  });
}

// Counts under catalogue ids and skips records whose rule has none, so those don't weigh on the
// language either, unlike in summarise_day.
DaySummary day_summary(std::span<const JournalEntry> entrees, std::string_view jour) {
  const auto bornes = bornes_du_jour(jour);
  return compter_jour(jour, [&](auto compter) {
    if (!bornes) return;
    // A journal names the same few rules again and again: each is looked up once.
    std::map<std::pair<std::string_view, bool>, std::optional<std::string_view>> ids;
    for (const JournalEntry& e : entrees) {
      if (!bornes->contient(e.date)) continue;
      const bool anglais = e.language == "en";
      // The language flag is part of the key because the same text can lead to different rows. The
      // views point into entrees, which outlives this map.
      auto [it, nouveau] = ids.try_emplace({e.rule, anglais});
      // A failed lookup is stored too, so an unknown rule isn't searched again for each record.
      if (nouveau) it->second = catalogue_rule_id(e.rule, anglais);
      if (it->second) compter(e.language, *it->second, e.severity);
    }
  });
}

// A day without a single catalogue rule has no payload, even if the journal holds records for it.
std::optional<nlohmann::json> day_payload(std::span<const JournalEntry> entrees, std::string_view jour) {
  const DaySummary resume = day_summary(entrees, jour);
  if (resume.regles.empty()) return std::nullopt;
  return resume.to_value();
}

// A stored state is reused only for the same account. Otherwise a new one starts with the account
// and a frontiere, the day from which nothing is sent yet: today, or second if that is earlier.
Etat sync_state_for(const std::optional<Etat>& stocke, std::string_view compte, std::string_view aujourdhui,
                    std::optional<std::string_view> second) {
  if (stocke && stocke->compte == compte) return *stocke;
  Etat etat;
  etat.compte = std::string(compte);
  etat.frontiere = std::string(second ? std::min(aujourdhui, *second) : aujourdhui);
  return etat;
}

Etat sync_state_for(const std::optional<Etat>& stocke, std::string_view compte, std::string_view aujourdhui,
                    bool recent, std::string_view second) {
  // second counts only when nothing at all is stored; a change of account starts with today as its
  // frontiere.
  return sync_state_for(stocke, compte, aujourdhui,
                        !stocke && recent ? std::optional<std::string_view>(second) : std::nullopt);
}

// The range includes depuis and excludes jusqua. The set is sorted, so if the first day from
// depuis on is too late, the others are too.
bool has_day_in_range(const std::set<std::string>& jours, std::string_view depuis, std::string_view jusqua) {
  const auto it = jours.lower_bound(std::string(depuis));
  return it != jours.end() && std::string_view(*it) < jusqua;
}

std::vector<std::string> unsent_days(const std::set<std::string>& jours, const Etat& etat) {
  std::vector<std::string> restants;
  for (const std::string& jour : jours) {
    // Days come in ascending order, so none after this one can be before frontiere.
    if (!(jour < etat.frontiere)) break;
    if (!etat.envoyes.contains(jour)) restants.push_back(jour);
  }
  return restants;
}

std::vector<std::string> pending_days(const std::set<std::string>& jours, const Etat& etat, bool partage,
                                      std::int64_t maintenant) {
  // Nothing is due while sharing is off or the waiting time set by record_upload_outcome is still
  // running; at reprise itself, sending may start again.
  if (!partage || maintenant < etat.reprise) return {};
  std::vector<std::string> jours_a_envoyer = unsent_days(jours, etat);
  // Keeps the oldest days; the others stay unsent and come up in later calls once these are
  // recorded.
  if (jours_a_envoyer.size() > MAX_JOURS_PAR_RATTRAPAGE) jours_a_envoyer.resize(MAX_JOURS_PAR_RATTRAPAGE);
  return jours_a_envoyer;
}

// Decides whether a day is finished or tried again. A 429 has both readings: with "plafond
// quotidien" in the body it is Rejected, otherwise Throttled. Codes outside the 2xx and 4xx
// ranges, such as 302 or 503, count as ServerError.
UploadStatus classify_upload_status(std::uint16_t statut, std::string_view corps) {
  if (statut >= 200 && statut <= 299) return UploadStatus::Ok;
  if (statut == 401 || statut == 403) return UploadStatus::Unauthorized;
  if (statut == 429)
    return corps.find("plafond quotidien") != std::string_view::npos ? UploadStatus::Rejected
                                                                      : UploadStatus::Throttled;
  // A request that timed out or came too early is worth sending again, not a day settled.
  if (statut == 408 || statut == 425) return UploadStatus::ServerError;
  if (statut >= 400 && statut <= 499) return UploadStatus::Rejected;
  return UploadStatus::ServerError;
}

// Returns true when the day is settled. A rejected day is recorded like a sent one, so unsent_days
// doesn't offer it again; other outcomes leave the day unsent and move reprise forward.
bool record_upload_outcome(UploadStatus classe, std::string_view jour, Etat& etat, std::int64_t maintenant) {
  if (classe == UploadStatus::Ok || classe == UploadStatus::Rejected) {
    etat.envoyes.insert(std::string(jour));
    return true;
  }
  etat.reprise = saturer(static_cast<Large>(maintenant) + ATTENTE_APRES_ECHEC);
  return false;
}

// False also means that it can't be told: no account, no state, sharing off or a state of another
// account. Days from frontiere on aren't looked at, so an empty journal gives true.
bool all_days_sent(const std::set<std::string>& jours, const std::optional<Etat>& etat,
                   const std::optional<std::string>& compte, bool partage) {
  if (!compte || !etat || !partage || etat->compte != *compte) return false;
  return unsent_days(jours, *etat).empty();
}

}  // namespace vartel::core
