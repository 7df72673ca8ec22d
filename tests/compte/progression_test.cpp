/*
 * Covers the sharing of daily mistake counts: the direct upload of today's figures, and the
 * catch-up of earlier days in batches. The journal, the clock and the sharing switch come from the
 * fixture's `Simule`, and uploads go to its local server. Progress is kept in rattrapage.json,
 * which holds the account, a boundary day, the days already settled and the time before which no
 * new batch starts. The catch-up runs in the background, so a test waits for its end before it
 * reads that file.
 */
#include <fstream>

#include "fixture_compte.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "vartel/compte/progression.h"

namespace vartel::compte {
namespace {

using nlohmann::json;
using test::reponse_json;

constexpr std::int64_t JOUR = 86'400;
constexpr std::int64_t DEBUT_PARTAGE = 1'794'182'400;  // 2026-11-09 00:00 UTC

// Journal dates count from 2001-01-01, so the 978,307,200 seconds between 1970 and 2001 are taken
// off.
core::JournalEntry entree(std::int64_t unix, std::string regle, core::Severity s = core::Severity::major) {
  return core::JournalEntry{static_cast<double>(unix - 978'307'200), "fr", std::move(regle), "pourquoi", "avant",
                            "après", s};
}

// A missing file reads as an empty string, which lire_etat refuses; etat_disque() then returns
// nothing.
std::string lire(const std::filesystem::path& f) {
  std::ifstream in(f);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last field is the weekday, with Monday as 0: 1 January 1970 was a Thursday, hence 3. One
// second earlier must fall on the day before, so negative times are rounded down and not towards
// zero.
TEST(DatesCiviles, Conversions) {
  EXPECT_EQ(date_civile(0), (DateCivile{1970, 1, 1, 3}));
  EXPECT_EQ(date_civile(-1), (DateCivile{1969, 12, 31, 2}));
  EXPECT_EQ(date_civile(DEBUT_PARTAGE), (DateCivile{2026, 11, 9, 0}));
  EXPECT_EQ(date_iso(DEBUT_PARTAGE), "2026-11-09");
  EXPECT_EQ(date_iso(951'782'400), "2000-02-29");
  EXPECT_EQ(date_iso(-62'135'596'800), "0001-01-01");
}

TEST(FichierEtat, FormeExacteEtLectureStricte) {
  // The days are given out of order and must be written sorted.
  const Etat etat{"a@b", "2026-11-09", {"2026-10-02", "2026-10-01"}, -5};
  EXPECT_EQ(texte_etat(etat), R"({"compte":"a@b","frontiere":"2026-11-09","envoyes":["2026-10-01","2026-10-02"],"reprise":-5})");
  EXPECT_EQ(lire_etat(texte_etat(etat)), etat);
  // A missing field, a fraction, a number among the days, a repeated key and text after the object
  // are all refused, as is 9223372036854775808, one more than a signed 64-bit integer can hold.
  for (const char* mauvais : {"", "{}", R"({"compte":"a","frontiere":"b","envoyes":[]})",
                              R"({"compte":"a","frontiere":"b","envoyes":[],"reprise":1.5})",
                              R"({"compte":"a","frontiere":"b","envoyes":[1],"reprise":1})",
                              R"({"compte":"a","frontiere":"b","envoyes":[],"reprise":9223372036854775808})",
                              R"({"compte":"a","compte":"a","frontiere":"b","envoyes":[],"reprise":1})",
                              R"({"compte":"a","frontiere":"b","envoyes":[],"reprise":1} x)"})
    EXPECT_FALSE(lire_etat(mauvais)) << mauvais;
}

class Progression : public FixtureCompte {
 protected:
  // The same folder as the fixture's dossier_donnees service, so the tests see the files that the
  // uploads write.
  std::filesystem::path donnees() const { return dossier / "donnees"; }
  std::filesystem::path fichier() const { return donnees() / "rattrapage.json"; }
  std::optional<Etat> etat_disque() const { return lire_etat(lire(fichier())); }
  void horloge(std::int64_t t) { etat_->maintenant = t; }
  void journal(std::vector<core::JournalEntry> j) {
    std::lock_guard g(etat_->m);
    etat_->journal = std::move(j);
  }
  // `n` days with one mistake each, the day before `avant` and earlier.
  static std::vector<core::JournalEntry> jours(std::int64_t avant, int n) {
    std::vector<core::JournalEntry> j;
    // Oldest first. With `avant` at midnight on 4 November and n = 2, the entries fall at 01:00 on
    // the 2nd and the 3rd.
    for (int i = n; i >= 1; --i) j.push_back(entree(avant - i * JOUR + 3'600, "ponctuation"));
    return j;
  }
  bool attendre_fin_rattrapage() {
    for (int i = 0; i < 1'000 && rattrapage_en_cours(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !rattrapage_en_cours();
  }
};

// The upload after a correction (the window spaces its starts by 600 s).
TEST_F(Progression, EnvoiApresCorrection) {
  const std::int64_t maintenant = DEBUT_PARTAGE + 20 * JOUR + 50'000;
  horloge(maintenant);
  // The two "pluriel" entries merge into one rule with n = 2 and the graver severity, under the
  // name "pluriel-noms". The unknown rule is left out, and so is the entry from two days ago,
  // since the upload covers today alone.
  journal({entree(maintenant - 100, "pluriel", core::Severity::minor), entree(maintenant - 90, "ponctuation"),
           entree(maintenant - 80, "pluriel"), entree(maintenant - 70, "pas une règle connue"),
           entree(maintenant - 2 * JOUR, "futur")});
  envoyer_progression();
  ASSERT_TRUE(serveur.attendre_requetes(1, std::chrono::seconds(5)));
  const auto envoi = serveur.requetes_vers("/v1/progression").at(0);
  EXPECT_EQ(envoi.corps, R"({"jour":"2026-11-29","langue":"fr","regles":{"pluriel-noms":{"gravite":"major","n":2},"ponctuation":{"gravite":"major","n":1}}})");
  std::vector<std::string> ordre;
  for (const auto& [nom, valeur] : envoi.entetes) {
    if (nom.starts_with("X-Vartel") || nom == "Authorization") ordre.push_back(nom);
  }
  EXPECT_EQ(ordre, (std::vector<std::string>{"Authorization", "X-Vartel-Action", "X-Vartel-Plateforme", "X-Vartel-Version"}));
  EXPECT_EQ(envoi.entete("Authorization"), "Bearer jeton-camille");
  EXPECT_EQ(envoi.entete("X-Vartel-Plateforme"), "linux-x64");
  EXPECT_EQ(envoi.entete("X-Vartel-Action").size(), 36u);
  EXPECT_EQ(envoi.entete("Content-Type"), "application/json");
  // The state file was made for this account before the upload: the journal has a recent day.
  EXPECT_EQ(etat_disque(), (Etat{"camille@exemple.fr", "2026-11-09", {}, 0}));
}

TEST_F(Progression, EnvoiEnDirectEchoueSansToucherLEtat) {
  const std::int64_t maintenant = DEBUT_PARTAGE + 3 * JOUR + 40'000;
  horloge(maintenant);
  journal({entree(maintenant - 10, "accord"), entree(maintenant - JOUR, "accord")});
  // One request per call and no second try. Unlike the catch-up, a failed direct upload doesn't
  // set the one-hour pause: `reprise` stays at 0.
  for (int statut : {429, 500, 302}) {
    serveur.programmer("/v1/progression", reponse_json(statut, {{"error", "non"}}));
    envoyer_progression();
  }
  EXPECT_EQ(serveur.requetes_vers("/v1/progression").size(), 3u);
  EXPECT_EQ(etat_disque(), (Etat{"camille@exemple.fr", "2026-11-09", {}, 0}));
  // No rule today: nothing is sent.
  journal({entree(maintenant - JOUR, "accord")});
  envoyer_progression();
  EXPECT_EQ(serveur.requetes_vers("/v1/progression").size(), 3u);
}

TEST_F(Progression, RattrapageDeTrenteJoursParLots) {
  // Thirty days before the sharing start, today is 2026-11-05: all thirty are candidates.
  const std::int64_t t0 = DEBUT_PARTAGE - 4 * JOUR + 36'000;
  horloge(t0);
  // The thirty days run from 5 October to 3 November; the entry added next makes 4 November a
  // thirty-first day.
  auto j = jours(t0 - 36'000 - JOUR, 30);
  j.push_back(entree(t0 - 36'000 - JOUR + 60, "pas une règle connue"));  // a last day with nothing to send
  journal(j);
  serveur.programmer("/v1/progression", reponse_json(200, json::object()));
  serveur.programmer("/v1/progression", reponse_json(429, {{"error", "plafond quotidien atteint"}}));

  // False while days remain to be settled; the batch itself goes on in the background.
  EXPECT_FALSE(lancer_rattrapage());
  ASSERT_TRUE(attendre_fin_rattrapage());
  auto etat = etat_disque();
  ASSERT_TRUE(etat);
  EXPECT_EQ(etat->frontiere, "2026-11-05");
  // A batch stops at twenty days, 5 to 24 October, with the capped one counted among them.
  EXPECT_EQ(etat->envoyes.size(), 20u);
  EXPECT_EQ(etat->reprise, t0 + 3'600);
  auto envois = serveur.requetes_vers("/v1/progression");
  ASSERT_EQ(envois.size(), 20u);
  EXPECT_TRUE(envois[0].corps.starts_with(R"({"jour":"2026-10-05",)")) << envois[0].corps;
  EXPECT_TRUE(etat->envoyes.contains(json::parse(envois[1].corps)["jour"].get<std::string>()));  // settled by the cap

  // Within the hour nothing goes; then the last eleven days, and then the account figure may show.
  horloge(t0 + 3'599);
  EXPECT_FALSE(lancer_rattrapage());
  ASSERT_TRUE(attendre_fin_rattrapage());
  EXPECT_EQ(serveur.requetes_vers("/v1/progression").size(), 20u);
  // The pause ends exactly at `reprise`. Ten days are left to send, which makes 30 requests, but
  // 31 days are settled: the day holding only an unknown rule needs no request.
  horloge(t0 + 3'600);
  EXPECT_FALSE(lancer_rattrapage());
  ASSERT_TRUE(attendre_fin_rattrapage());
  EXPECT_EQ(serveur.requetes_vers("/v1/progression").size(), 30u);
  EXPECT_EQ(etat_disque()->envoyes.size(), 31u);
  EXPECT_TRUE(lancer_rattrapage());
  etat_->partage = false;
  EXPECT_FALSE(lancer_rattrapage());
}

TEST_F(Progression, ChaqueEchecAttendUneHeure) {
  const std::int64_t t0 = DEBUT_PARTAGE - 10 * JOUR;
  horloge(t0);
  journal(jours(t0, 3));
  test::Reponse coupure;
  coupure.coupure_immediate = true;
  test::Reponse lent = reponse_json(200, json::object());
  lent.attente = std::chrono::milliseconds(3'000);
  // This 429 is a plain failure: the day stays unsettled and the batch ends. The one in the test
  // above, whose text speaks of the daily cap, settled its day and let the batch go on.
  const std::pair<const char*, test::Reponse> cas[] = {
      {"429", reponse_json(429, {{"error", "trop vite"}})},
      {"401", reponse_json(401, json::object())},
      {"403", reponse_json(403, json::object())},
      {"500", test::reponse_statut(500, "panne")},
      {"302", reponse_json(302, json::object())},
      {"coupure", coupure},
      {"attente", lent},
  };
  ServicesCompte s = services();
  // With 300 ms allowed, the answer held for 3 seconds counts as a failure too.
  s.limite_progression = std::chrono::milliseconds(300);
  installer_services(s);
  for (const auto& [nom, reponse] : cas) {
    // Each case needs a fresh state, or the pause left by the one before would hold back its
    // request.
    std::filesystem::remove(fichier());
    const auto avant = serveur.requetes_vers("/v1/progression").size();
    serveur.programmer("/v1/progression", reponse);
    // Called directly, so the outcome can be read on return. Three days are waiting but one
    // request goes out: the first failure stops the batch.
    rattraper_progression(donnees(), "camille@exemple.fr", jours(t0, 3), "jeton-camille");
    EXPECT_EQ(serveur.requetes_vers("/v1/progression").size(), avant + 1) << nom;
    EXPECT_EQ(etat_disque(), (Etat{"camille@exemple.fr", date_iso(t0), {}, t0 + 3'600})) << nom;
  }
}

TEST_F(Progression, UnAutreCompteRepartDAujourdhui) {
  const std::int64_t t0 = DEBUT_PARTAGE + 5 * JOUR;
  const auto j = jours(t0, 2);
  EXPECT_EQ(charger_etat_rattrapage(donnees(), "a@x", j, t0), (Etat{"a@x", "2026-11-09", {}, 0}));
  ecrire_etat_rattrapage(donnees(), Etat{"a@x", "2026-11-09", {"2026-11-01"}, 77});
  // The same account finds its state unchanged a day later. Another account gets a new one, with
  // today as its boundary, no settled day and no pause, and it overwrites the file.
  EXPECT_EQ(charger_etat_rattrapage(donnees(), "a@x", j, t0 + JOUR), (Etat{"a@x", "2026-11-09", {"2026-11-01"}, 77}));
  EXPECT_EQ(charger_etat_rattrapage(donnees(), "b@x", j, t0), (Etat{"b@x", "2026-11-14", {}, 0}));
  EXPECT_EQ(etat_disque(), (Etat{"b@x", "2026-11-14", {}, 0}));
  // An unreadable file counts as none, and is kept aside rather than replaced.
  std::ofstream(fichier()) << "{abîmé";
  EXPECT_EQ(charger_etat_rattrapage(donnees(), "b@x", {}, t0), (Etat{"b@x", "2026-11-14", {}, 0}));
  EXPECT_TRUE(etat_disque());
  EXPECT_EQ(lire(donnees() / "rattrapage.json.illisible"), "{abîmé");
}

// Whatever is left at "rattrapage.json": read at once as no state, kept aside (which days
// were settled is not lost), and a fresh state written in its place.
TEST_F(Progression, EtatHostileMisDeCoteEtRemplaceParUnEtatNeuf) {
  const std::int64_t t0 = DEBUT_PARTAGE + 5 * JOUR;
  // A valid state for the same account: if it were read, its boundary of 9 November and its
  // settled day would show in the result.
  const Etat ancien{"b@x", "2026-11-09", {"2026-11-01"}, 0};
  essais::DossierTemporaire dehors;
  for (const auto& cas : essais::cas_fichiers_hostiles(texte_etat(ancien), std::size_t{1} << 20, dehors.chemin())) {
    std::filesystem::create_directories(donnees());
    // remove_all, because a case may have left something other than a plain file under this name.
    std::filesystem::remove_all(fichier());
    std::filesystem::remove_all(donnees() / "rattrapage.json.illisible");
    cas.poser(fichier());
    EXPECT_EQ(charger_etat_rattrapage(donnees(), "b@x", {}, t0), (Etat{"b@x", "2026-11-14", {}, 0})) << cas.nom;
    EXPECT_EQ(etat_disque(), (Etat{"b@x", "2026-11-14", {}, 0})) << cas.nom;
    // symlink_status doesn't follow links, so a link whose target is missing still counts as
    // present.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(donnees() / "rattrapage.json.illisible")))
        << cas.nom;
  }
  // The file outside the data folder must be neither moved nor changed.
  EXPECT_EQ(lire(dehors.chemin() / "rattrapage.json"), texte_etat(ancien));
}

TEST_F(Progression, EcrituresConcurrentesLaissentUnFichierLisible) {
  const std::int64_t t0 = DEBUT_PARTAGE + 5 * JOUR;
  horloge(t0);
  journal(jours(DEBUT_PARTAGE, 25));
  std::atomic<bool> fin{false};
  std::atomic<int> illisibles{0};
  std::thread lecteur([&] {
    while (!fin) {
      // A file that exists but can't be parsed was caught half written.
      if (std::filesystem::exists(fichier()) && !etat_disque()) ++illisibles;
    }
  });
  EXPECT_FALSE(lancer_rattrapage());
  std::vector<std::thread> ecrivains;
  for (int n = 0; n < 4; ++n) {
    ecrivains.emplace_back([&, n] {
      for (int i = 0; i < 40; ++i) {
        Etat e = charger_etat_rattrapage(donnees(), "camille@exemple.fr", {}, t0);
        // Days 2026-10-10 to 2026-10-13, one per thread. Writers may overwrite each other's day:
        // what is required is a readable file, not the sum of all changes.
        e.envoyes.insert("2026-10-" + std::to_string(10 + n));
        ecrire_etat_rattrapage(donnees(), e);
        if (i % 10 == 0) envoyer_progression();
      }
    });
  }
  for (auto& t : ecrivains) t.join();
  ASSERT_TRUE(attendre_fin_rattrapage());
  // The reader stops last, so it has watched the writers and the catch-up to their end.
  fin = true;
  lecteur.join();
  EXPECT_EQ(illisibles.load(), 0);
  ASSERT_TRUE(etat_disque());
  for (const auto& f : std::filesystem::directory_iterator(donnees()))
    EXPECT_FALSE(f.path().extension() == ".tmp") << f.path();
}

}  // namespace
}  // namespace vartel::compte
