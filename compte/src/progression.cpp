// Sections: civil dates · the state file and its locks · one upload · the live upload ·
// the catch-up.
#include "vartel/compte/progression.h"

#include "etat_processus.h"
#include "http.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/fils.h"
#include "vartel/compte/services.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/racine.h"
#include "vartel/core/transport.h"  // new_action_id
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::compte {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- Civil dates ----

DateCivile date_civile(std::int64_t secondes) {
  std::int64_t n = secondes / 86'400;
  // Division truncates towards zero, so times before 1970 need the step down: -1 second gives day
  // 0, corrected to -1, which is 1969-12-31.
  if (secondes % 86'400 < 0) --n;
  DateCivile d;
  // Monday is 0: day 0, a Thursday, gives 3. The second modulo keeps days before 1970 in range.
  d.jour_semaine = static_cast<std::uint32_t>(((n + 3) % 7 + 7) % 7);
  // Days to civil through 400-year eras of 146,097 days.
  const std::int64_t z = n + 719'468;
  // Rounds down for negative days as well, which keeps doe between 0 and 146,096.
  const std::int64_t ere = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - ere * 146'097;
  // Takes the leap days out before dividing by 365, giving a year of the era from 0 to 399.
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  // Years run from 1 March here, so a leap day falls at the very end and shifts no other month.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month 0 is March. For 1970-01-01, z is 719,468, ere 4, doe 135,080, yoe 369 and doy 306; mp is
  // then 10, which gives day 1 and month 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d.jour = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  d.mois = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, hence the added one: 369 + 1,600 +
  // 1 = 1970.
  d.annee = yoe + ere * 400 + (d.mois <= 2 ? 1 : 0);
  return d;
}

std::string date_iso(std::int64_t secondes) {
  const DateCivile d = date_civile(secondes);
  char tampon[48];
  // The zero padding makes four-digit years sort as text in date order.
  std::snprintf(tampon, sizeof tampon, "%04lld-%02u-%02u", static_cast<long long>(d.annee), d.mois, d.jour);
  return tampon;
}

// ---- The state file and its locks ----

std::string texte_etat(const Etat& etat) {
  std::string t = "{\"compte\":" + json(etat.compte).dump(-1, ' ', false, json::error_handler_t::replace) +
                  ",\"frontiere\":" + json(etat.frontiere).dump(-1, ' ', false, json::error_handler_t::replace) +
                  ",\"envoyes\":[";
  bool premier = true;
  for (const auto& jour : etat.envoyes) {
    if (!premier) t += ",";
    premier = false;
    t += json(jour).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  t += "],\"reprise\":" + std::to_string(etat.reprise) + "}";
  return t;
}

std::optional<Etat> lire_etat(std::string_view texte) {
  auto valeur = core::lire_json_strict(texte);
  if (!valeur || !valeur->is_object()) return std::nullopt;
  const json& v = *valeur;
  const auto compte = v.find("compte");
  const auto frontiere = v.find("frontiere");
  const auto envoyes = v.find("envoyes");
  const auto reprise = v.find("reprise");
  if (compte == v.end() || !compte->is_string() || frontiere == v.end() || !frontiere->is_string() ||
      envoyes == v.end() || !envoyes->is_array() || reprise == v.end() || !reprise->is_number_integer())
    return std::nullopt;
  // An unsigned value past the signed range is no valid time.
  if (reprise->is_number_unsigned() &&
      reprise->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  Etat etat{compte->get<std::string>(), frontiere->get<std::string>(), {}, reprise->get<std::int64_t>()};
  for (const auto& jour : *envoyes) {
    // One entry that is not a string rejects the whole state, so a partial list of settled days is
    // not taken for the full one.
    if (!jour.is_string()) return std::nullopt;
    etat.envoyes.insert(jour.get<std::string>());
  }
  return etat;
}

namespace {

constexpr const char* kFichierEtat = "rattrapage.json";

// The process lock, then the file lock that keeps other processes out (waited for a while;
// past that the write goes on under the process lock alone, as the last writer wins).
struct GardeEtat {
  // The mutex is taken first and, by the order of the members, released last. It stays held during
  // the wait for the file, so other threads wait as well. It is not recursive: code holding a
  // GardeEtat must not call charger_etat_rattrapage or ecrire_etat_rattrapage.
  explicit GardeEtat(const fs::path& dossier) : processus(processus::verrou_rattrapage()) {
    (void)plateforme::creer_dossier_prive(dossier);
    fichier = plateforme::verrous_systeme().attendre_au_plus(dossier / "rattrapage.verrou", std::chrono::seconds(2)).verrou;
  }
  std::unique_lock<std::mutex> processus;
  std::unique_ptr<plateforme::VerrouTenu> fichier;
};

// Takes no lock itself; the caller must hold a GardeEtat.
void ecrire_verrouille(const fs::path& dossier, const Etat& etat) {
  (void)plateforme::remplacer_fichier(dossier / kFichierEtat, texte_etat(etat));
}

// One day text per settled day, for years of daily use.
constexpr std::size_t kTailleMaxEtat = std::size_t{1} << 20;

// The stored state; a file that is there but gives none is set aside (which days were
// settled is kept), so that the fresh state written next never replaces it.
std::optional<Etat> lire_verrouille(const fs::path& dossier) {
  const fs::path fichier = dossier / kFichierEtat;
  return plateforme::lire_ou_ecarter(fichier, kTailleMaxEtat, "rattrapage", lire_etat);
}

}  // namespace

Etat charger_etat_rattrapage(const fs::path& dossier, std::string_view email,
                             const std::vector<core::JournalEntry>& journal, std::int64_t maintenant) {
  // One guard spans the read, the decision and the write, so that no other thread's update slips
  // in between and gets overwritten.
  GardeEtat garde(dossier);
  const std::optional<Etat> stocke = lire_verrouille(dossier);
  const std::string aujourdhui = date_iso(maintenant);
  const bool recent = core::has_day_in_range(core::journal_days(journal), kDebutPartage, aujourdhui);
  // The early frontier applies only to a first state: a change of account starts from today.
  const std::optional<std::string_view> second =
      !stocke && recent ? std::optional<std::string_view>(kDebutPartage) : std::nullopt;
  Etat etat = core::sync_state_for(stocke, email, aujourdhui, second);
  // The file is left alone when nothing changed, which spares a write on each live upload.
  if (!stocke || *stocke != etat) ecrire_verrouille(dossier, etat);
  return etat;
}

void ecrire_etat_rattrapage(const fs::path& dossier, const Etat& etat) {
  GardeEtat garde(dossier);
  ecrire_verrouille(dossier, etat);
}

// ---- One upload ----

Resultat<void, EchecEnvoi> poster_progression(std::string_view url, std::string_view jeton, const json& corps,
                                              std::chrono::milliseconds limite) {
  detail::RequeteHttp r;
  r.methode = "POST";
  r.url = std::string(url);
  r.jeton = std::string(jeton);
  r.corps_json = corps.dump(-1, ' ', false, json::error_handler_t::replace);
  // Each call draws a new id, so a day sent again goes out as a new action.
  r.action = core::new_action_id();
  r.entetes_service = true;
  r.limite = limite;
  auto reponse = detail::echanger(r);
  // An absent status marks "no answer at all", which classe_envoi tells apart from a refusal.
  if (!reponse) return echec(EchecEnvoi{std::nullopt, {}});
  // Redirects count as failures too. The body is kept because the classification reads it along
  // with the status.
  if (reponse->statut >= 300) return echec(EchecEnvoi{reponse->statut, std::move(reponse->corps)});
  return {};
}

core::UploadStatus classe_envoi(const Resultat<void, EchecEnvoi>& issue) {
  if (issue) return core::UploadStatus::Ok;
  // No answer is treated like a failing server, not like a refusal of the day.
  if (!issue.erreur().statut) return core::UploadStatus::ServerError;
  return core::classify_upload_status(*issue.erreur().statut, issue.erreur().corps);
}

namespace {

// The suffix is removed before being added, so a root that already ends in it does not get it
// twice.
std::string url_progression(const ServicesCompte& s) { return core::sans_suffixe_v1(s.racine_api()) + "/v1/progression"; }

// At most one catch-up at a time.
std::atomic<bool>& en_cours() { return processus::rattrapage_en_cours(); }

}  // namespace

// ---- The live upload ----

void envoyer_progression() {
  try {
    const ServicesCompte s = services();
    const auto jeton = s.jeton_acces();
    if (!jeton) return;
    const auto journal = s.charger_journal();
    const std::int64_t maintenant = s.maintenant();
    const auto dossier = s.dossier_donnees();
    const auto email = s.email_session();
    // Called for its effect: it stores a first state, or the one for a changed account. The upload
    // below does not mark today as settled; only the catch-up records days.
    if (dossier && email) (void)charger_etat_rattrapage(*dossier, *email, journal, maintenant);
    const auto corps = core::day_payload(journal, date_iso(maintenant));
    if (!corps) return;
    (void)poster_progression(url_progression(s), *jeton, *corps, s.limite_progression);
  } catch (...) {
    // Silent by design: the day goes again after the next correction.
  }
}

// ---- The catch-up ----

bool rattrapage_en_cours() { return en_cours().load(); }

// True means that no day is left to send. False covers the rest: no folder or account, no token,
// sharing off, a run under way, or one just started.
bool lancer_rattrapage() {
  const ServicesCompte s = services();
  const bool partage = s.partage_progression();
  const auto dossier = s.dossier_donnees();
  const auto email = s.email_session();
  if (!dossier || !email) return false;
  auto journal = s.charger_journal();
  const Etat etat = charger_etat_rattrapage(*dossier, *email, journal, s.maintenant());
  if (core::all_days_sent(core::journal_days(journal), etat, *email, partage)) return true;
  const auto jeton = s.jeton_acces();
  // The exchange comes last because it raises the flag: placed earlier, a missing token or sharing
  // turned off would leave it up with no run to lower it.
  if (!jeton || !partage || en_cours().exchange(true)) return false;
  // The flag is already up before the thread exists, so the last argument gives lancer_fil a way
  // to lower it if the body cannot do so.
  lancer_fil(
      "rattrapage de la progression",
      [dossier = *dossier, email = *email, journal = std::move(journal), jeton = *jeton]() mutable {
        rattraper_progression(std::move(dossier), std::move(email), std::move(journal), std::move(jeton));
      },
      [](const std::string&) { en_cours().store(false); });
  return false;
}

namespace {

void une_passe(const fs::path& dossier, const std::string& email, const std::vector<core::JournalEntry>& journal,
               const std::string& jeton) {
  const ServicesCompte s = services();
  const std::string url = url_progression(s);
  const std::int64_t maintenant = s.maintenant();
  // Read again on the thread, as the state may have changed since lancer_rattrapage looked at it.
  Etat etat = charger_etat_rattrapage(dossier, email, journal, maintenant);
  const auto a_envoyer = core::pending_days(core::journal_days(journal), etat, s.partage_progression(), maintenant);
  std::size_t envois = 0;
  for (const auto& jour : a_envoyer) {
    // Asked before each day, so that turning sharing off in mid-run stops the next upload.
    if (!services().partage_progression()) break;
    const auto corps = core::day_payload(journal, jour);
    if (!corps) {
      // A day without a payload has nothing to send; settling it keeps it from coming back as
      // pending, and it does not count as an upload.
      etat.envoyes.insert(jour);
      ecrire_etat_rattrapage(dossier, etat);
      continue;
    }
    const auto issue = poster_progression(url, jeton, *corps, s.limite_progression);
    const bool continuer = core::record_upload_outcome(classe_envoi(issue), jour, etat, maintenant);
    // Saved after every day, so a run cut short does not lose the outcomes of the days before.
    ecrire_etat_rattrapage(dossier, etat);
    ++envois;
    if (!continuer) break;
  }
  // Failed uploads count towards this limit too. Reaching it puts off the next run, and the max
  // only moves reprise forward: if it already lies later than the computed time, it stays.
  if (envois >= core::MAX_JOURS_PAR_RATTRAPAGE)
    etat.reprise = std::max(etat.reprise, maintenant + core::ATTENTE_APRES_ECHEC);
  ecrire_etat_rattrapage(dossier, etat);
}

}  // namespace

// Takes its arguments by value: it runs on a thread that can outlive the call that started it.
void rattraper_progression(fs::path dossier, std::string email, std::vector<core::JournalEntry> journal,
                           std::string jeton) {
  try {
    une_passe(dossier, email, journal, jeton);
  } catch (...) {
    // The flag is released whatever happened, so a later start can run.
  }
  en_cours().store(false);
}

}  // namespace vartel::compte
