// The Monday reminder with an injected clock, time zone, journal and notice.
#include "rappel/rappel.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "vartel/essais/essais.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::coquille {
namespace {

namespace fs = std::filesystem;

// UTC seconds of a civil time, from the C library (not from the code under test).
std::int64_t utc(int annee, int mois, int jour, int h, int m, int s) {
  // timegm reads the fields as UTC whatever TZ holds, so expected values stay right even while
  // BiaisLocal switches zones. tm_year counts from 1900 and tm_mon from 0, hence the two
  // subtractions.
  std::tm t{};
  t.tm_year = annee - 1900;
  t.tm_mon = mois - 1;
  t.tm_mday = jour;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&t));
}

// Local time is the UTC seconds minus the bias in minutes, so a zone east of UTC has a negative
// bias. A date comes back from Monday 09:00:00 local on, unless it equals the last date stored;
// the previous Monday's date ("lundi soir") does not block the new one.
TEST(JourDeRappel, MondayFromNineLocalOncePerDate) {
  struct Cas {
    const char* nom;
    std::int64_t secondes;
    std::int32_t biais;
    const char* dernier;
    std::optional<std::string> attendu;
  };
  // The last row needs day division that rounds down: -3 days + 9 h is -226'800 s, which
  // truncation would put in day -2, a Tuesday, instead of day -3, Monday 1969-12-29.
  const Cas cas[] = {
      {"lundi 08:59:59", utc(2026, 12, 14, 8, 59, 59), 0, "", std::nullopt},
      {"lundi 09:00:00", utc(2026, 12, 14, 9, 0, 0), 0, "", "2026-12-14"},
      {"lundi soir", utc(2026, 12, 14, 23, 59, 59), 0, "2026-12-07", "2026-12-14"},
      {"déjà fait", utc(2026, 12, 14, 10, 0, 0), 0, "2026-12-14", std::nullopt},
      {"mardi", utc(2026, 12, 15, 9, 0, 0), 0, "", std::nullopt},
      {"dimanche", utc(2026, 12, 13, 12, 0, 0), 0, "", std::nullopt},
      // Summer time in Paris: bias -60 + daylight -60, local is UTC+2.
      {"heure d'été 07:00 UTC", utc(2026, 6, 1, 7, 0, 0), -120, "", "2026-06-01"},
      {"heure d'été 06:59:59 UTC", utc(2026, 6, 1, 6, 59, 59), -120, "", std::nullopt},
      // Tokyo (UTC+9): Sunday 23:30 UTC is Monday 08:30 there, 00:30 UTC is 09:30.
      {"Tokyo", utc(2026, 12, 13, 23, 30, 0), -540, "", std::nullopt},
      {"Tokyo lundi", utc(2026, 12, 14, 0, 30, 0), -540, "", "2026-12-14"},
      // West of UTC: Monday 02:00 UTC is Sunday evening in New York.
      {"New York", utc(2026, 12, 14, 2, 0, 0), 300, "", std::nullopt},
      {"New York lundi", utc(2026, 12, 14, 14, 0, 0), 300, "", "2026-12-14"},
      {"avant 1970", -86'400 * 3 + 9 * 3600, 0, "", "1969-12-29"},
  };
  for (const Cas& c : cas) EXPECT_EQ(jour_de_rappel(c.secondes, c.biais, c.dernier), c.attendu) << c.nom;
  // Extreme clocks saturate instead of overflowing.
  (void)jour_de_rappel(std::numeric_limits<std::int64_t>::min(), 1'000, "");
  (void)jour_de_rappel(std::numeric_limits<std::int64_t>::max(), -1'000, "");
}

// The argument counts rules, not mistakes. Zero gives no notice at all, and one has its own
// singular sentence rather than "1 règles".
TEST(JourDeRappel, NoticeTexts) {
  EXPECT_FALSE(notification_rappel(0));
  auto une = notification_rappel(1);
  ASSERT_TRUE(une);
  EXPECT_EQ(une->application, "Vartel");
  EXPECT_EQ(une->titre, "Tes fautes de la semaine");
  EXPECT_EQ(une->corps, "Une règle revient cette semaine : ouvre ton journal.");
  EXPECT_EQ(notification_rappel(2)->corps, "2 règles reviennent cette semaine : ouvre ton journal.");
}

// Bias is UTC minus local in minutes: Paris in winter gives -60, New York in winter 300. Each zone
// is asked in January and in July because the answer must follow the given instant, not the
// current date.
TEST(BiaisLocal, FromTheTimeZoneWithDaylightTime) {
  const char* avant = std::getenv("TZ");
  // The value is copied because a later setenv may invalidate the pointer getenv gave. From then
  // on `avant` serves only to tell whether TZ was set, since an empty TZ and an absent one do not
  // mean the same zone.
  std::string garde = avant ? avant : "";
  setenv("TZ", "Europe/Paris", 1);
  // The C library may keep the old zone until tzset is called, so it follows each change of TZ,
  // the final restore included.
  tzset();
  EXPECT_EQ(biais_local_minutes(utc(2026, 1, 15, 12, 0, 0)), -60);
  EXPECT_EQ(biais_local_minutes(utc(2026, 7, 15, 12, 0, 0)), -120);
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_EQ(biais_local_minutes(utc(2026, 1, 15, 12, 0, 0)), 300);
  EXPECT_EQ(biais_local_minutes(utc(2026, 7, 15, 12, 0, 0)), 240);
  if (avant) setenv("TZ", garde.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// A journal date is a double counted from EPOQUE_JOURNAL_UNIX, not from 1970, so the Unix seconds
// are shifted here. The tests vary just the date and the rule.
core::JournalEntry faute(std::int64_t secondes, std::string regle) {
  core::JournalEntry e;
  e.date = static_cast<double>(secondes) - core::EPOQUE_JOURNAL_UNIX;
  e.language = "fr";
  e.rule = std::move(regle);
  e.before = "a";
  e.after = "b";
  return e;
}

// The tools are lambdas over the fixture's own members: a test sets maintenant_, journal_ or
// service_present_, runs passe_rappel, then reads the counters and the file.
class PasseRappel : public ::testing::Test {
 protected:
  PasseRappel() {
    magasin_.emplace(dossier_);
    outils_.secondes_utc = [this] { return maintenant_; };
    outils_.biais_minutes = [](std::int64_t) { return 0; };
    // This pointer stays good after magasin_.emplace in a test, because an optional builds its new
    // value in the same storage.
    outils_.reglages = &*magasin_;
    outils_.journal = [this] { return journal_; };
    outils_.montrer = [this](const plateforme::Notification& n) -> Resultat<void> {
      // The notice is recorded before the refusal, so montrees_ counts attempts, failed ones
      // included.
      montrees_.push_back(n);
      if (!service_present_) return echec(std::string("notification refusée : pas de service"));
      return {};
    };
    outils_.ouvrir_journal = [this] { ++ouvertures_; };
    outils_.lancer_rattrapage = [this] { ++rattrapages_; };
  }

  // Reads the file itself, not the store, to tell a date that was saved from one held in memory. A
  // file that cannot be read gives "<absent>".
  std::string recap_sur_disque() {
    auto texte = plateforme::lire_fichier_regulier(dossier_ / "reglages.json", 1 << 20);
    if (!texte.ok()) return "<absent>";
    return lire_reglages(*texte)->dernier_recap;
  }

  // Declared first because members are built in this order: dossier_ takes its path from it, and
  // the folder outlives the store that writes there.
  essais::DossierTemporaire temporaire_;
  const fs::path dossier_ = temporaire_.chemin();
  std::optional<MagasinReglages> magasin_;
  OutilsRappel outils_;
  std::int64_t maintenant_ = utc(2026, 12, 14, 9, 0, 0);
  std::vector<core::JournalEntry> journal_;
  std::vector<plateforme::Notification> montrees_;
  bool service_present_ = true;
  int ouvertures_ = 0, rattrapages_ = 0;
};

TEST_F(PasseRappel, MondayMorningShowsThenStores) {
  const auto lundi = utc(2026, 12, 14, 0, 0, 0);
  // Four entries, but two rules counted: "Accord" appears twice and counts once, "Pluriel" once,
  // and "Ancienne" is ten days old, outside the week.
  journal_ = {faute(lundi - 3 * 86'400, "Accord"), faute(lundi - 86'400, "Accord"), faute(lundi, "Pluriel"),
              faute(lundi - 10 * 86'400, "Ancienne")};
  maintenant_ = utc(2026, 12, 14, 8, 59, 59);
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::PasDu);
  EXPECT_TRUE(montrees_.empty());
  EXPECT_EQ(recap_sur_disque(), "<absent>");

  maintenant_ = utc(2026, 12, 14, 9, 0, 0);
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::Montre);
  ASSERT_EQ(montrees_.size(), 1u);
  EXPECT_EQ(montrees_[0].corps, "2 règles reviennent cette semaine : ouvre ton journal.");
  EXPECT_EQ(ouvertures_, 1);
  EXPECT_EQ(recap_sur_disque(), "2026-12-14");
  EXPECT_EQ(magasin_->copie().dernier_recap, "2026-12-14");

  // The same Monday again, also after a restart (the date is read from the file).
  maintenant_ += 600;
  // Building a new store over the same folder plays the restart: the date it knows can then come
  // only from reglages.json.
  magasin_.emplace(dossier_);
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::PasDu);
  EXPECT_EQ(montrees_.size(), 1u);
  EXPECT_EQ(rattrapages_, 3);  // every pass starts the catch-up
}

// The one mistake is eight days old, so there is nothing to show, yet the date is stored as if the
// reminder had been given.
TEST_F(PasseRappel, WeekWithoutMistakesIsMarkedDoneWithoutNotice) {
  journal_ = {faute(maintenant_ - 8 * 86'400, "Accord")};
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::SansFautes);
  EXPECT_TRUE(montrees_.empty());
  EXPECT_EQ(ouvertures_, 0);
  EXPECT_EQ(recap_sur_disque(), "2026-12-14");
}

// The date may be stored only once the notice was accepted. Stored earlier, it would make the
// second pass answer PasDu and this Monday's reminder would be lost.
TEST_F(PasseRappel, FailedNoticeIsTriedAgainAtTheNextPass) {
  journal_ = {faute(maintenant_ - 3600, "Accord")};
  service_present_ = false;
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::NonMontre);
  EXPECT_EQ(recap_sur_disque(), "<absent>");
  EXPECT_EQ(magasin_->copie().dernier_recap, "");
  EXPECT_EQ(ouvertures_, 0);

  service_present_ = true;
  maintenant_ += 600;
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::Montre);
  ASSERT_EQ(montrees_.size(), 2u);
  EXPECT_EQ(montrees_[1].corps, "Une règle revient cette semaine : ouvre ton journal.");
  EXPECT_EQ(recap_sur_disque(), "2026-12-14");
}

// With a bias of -120, 07:00:00 UTC is 09:00:00 local; one second earlier is still too early.
TEST_F(PasseRappel, DaylightBiasMovesTheMorning) {
  journal_ = {faute(utc(2026, 6, 1, 6, 0, 0), "Accord")};
  outils_.biais_minutes = [](std::int64_t) { return -120; };
  maintenant_ = utc(2026, 6, 1, 6, 59, 59);
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::PasDu);
  maintenant_ = utc(2026, 6, 1, 7, 0, 0);
  EXPECT_EQ(passe_rappel(outils_), IssueRappel::Montre);
  EXPECT_EQ(recap_sur_disque(), "2026-06-01");
}

}  // namespace
}  // namespace vartel::coquille
