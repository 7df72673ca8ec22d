/*
 * Checks how a journal of corrections becomes daily summaries and how those days are sent for an
 * account. Dates are seconds counted from 2001-01-01 and are turned into UTC day texts, which then
 * serve as keys for summaries, ranges and sent days. The later tests follow the sending state:
 * creating it for an account, choosing the days still due, classifying a reply and recording its
 * effect. The last one checks the mastery figures. Day texts are compared as text, so their zero
 * padding matters.
 */
#include "vartel/core/resume_jour.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vartel/core/journal_services.h"

namespace vartel::core {
namespace {

// Seconds in a day; journal dates take no account of leap seconds.
constexpr double JOUR = 86'400.0;

// Journal date of noon on the given day.
double midi(std::int64_t annee, std::uint32_t mois, std::uint32_t jour) {
  // days_from_civil counts from 1970-01-01, and 11,323 days separate that date from 2001-01-01,
  // where journal dates start. The added 43,200 seconds move from midnight to noon.
  return (static_cast<double>(days_from_civil(annee, mois, jour)) - 11'323) * JOUR + 43'200;
}

// The explanation and the two texts are fixed fillers, so a test states only what it depends on:
// date, rule, language and severity.
JournalEntry e(double date, std::string regle, std::string langue = "fr", Severity s = Severity::major) {
  return JournalEntry{date, std::move(langue), std::move(regle), "pourquoi", "avant", "après", s};
}

TEST(ResumeJour, Jours) {
  struct Cas {
    double date;
    std::string jour;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Negative dates must round down: -1.0 is still 2000-12-31, where cutting towards zero would
  // give 2001-01-01. NaN has no day and maps to 1970-01-01. The last two rows cross year 0, whose
  // predecessor is written -001.
  const std::vector<Cas> cas = {
      {0.0, "2001-01-01"},   {-1.0, "2000-12-31"},         {86'399.9, "2001-01-01"},
      {86'400.0, "2001-01-02"}, {-978'307'200.0, "1970-01-01"}, {nan, "1970-01-01"},
      {815'875'200.0, "2026-11-09"},
      {-978'307'200.0 - 719'528.0 * JOUR, "0000-01-01"},
      {-978'307'200.0 - 719'529.0 * JOUR, "-001-12-31"},
  };
  for (const Cas& c : cas) EXPECT_EQ(day_string(c.date), c.jour) << c.date;
  // Extreme values saturate instead of overflowing.
  EXPECT_EQ(day_string(inf), "25252734927768524-07-27");
  // For these values the exact text is left open; the call only has to return something.
  EXPECT_FALSE(day_string(-inf).empty());
  EXPECT_FALSE(day_string(1e300).empty());
}

TEST(ResumeJour, UnInstantAvantMinuitResteDansSonJour) {
  // The last representable instant before 2026-11-09 00:00 UTC.
  const double veille = std::nextafter(815'875'200.0, 0.0);
  // Doubles of this size are 2^-23 apart. Adding the 978,307,200 seconds between the two epochs
  // first would pass 2^30, where the spacing doubles, and the sum would round up to midnight. The
  // day must therefore be found before changing epoch.
  const std::vector<JournalEntry> j = {e(veille, "Ponctuation")};
  EXPECT_EQ(day_string(veille), "2026-11-08");
  EXPECT_EQ(journal_days(j), (std::set<std::string>{"2026-11-08"}));
  EXPECT_EQ(summarise_day(j, "2026-11-08").regles.size(), 1u);
  EXPECT_FALSE(day_payload(j, "2026-11-09"));
  // This is the negative double closest to zero. Dividing it by 86,400 before rounding down would
  // underflow to zero and give 2001-01-01.
  EXPECT_EQ(day_string(std::nextafter(0.0, -1.0)), "2000-12-31");
}

TEST(ResumeJour, JoursDepuisLeCalendrier) {
  EXPECT_EQ(days_from_civil(2001, 1, 1), 11'323);
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // A day past the end of the month runs on: February 2024 has 29 days, so the 31st is 2 March.
  EXPECT_EQ(days_from_civil(2024, 2, 31), days_from_civil(2024, 3, 2));
  // Years too large for the day count stop at the limits of the 64-bit type and do not wrap.
  EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::max(), 12, 31), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::min(), 1, 1), std::numeric_limits<std::int64_t>::min());
}

TEST(ResumeJour, JoursDuJournal) {
  // Two of the three entries fall on the same day one second apart, and the set keeps that day
  // once.
  const std::vector<JournalEntry> j = {e(midi(2026, 11, 9), "a"), e(midi(2026, 11, 8), "b"), e(midi(2026, 11, 9) + 1, "c")};
  EXPECT_EQ(journal_days(j), (std::set<std::string>{"2026-11-08", "2026-11-09"}));
  const std::set<std::string> jours = {"2026-11-08", "2026-11-10"};
  // The range includes its first day and excludes its last. With the 8th and 10th present, 9 to 10
  // finds nothing and 9 to 11 finds the 10th. A reversed range is empty.
  EXPECT_TRUE(has_day_in_range(jours, "2026-11-08", "2026-11-09"));
  EXPECT_FALSE(has_day_in_range(jours, "2026-11-09", "2026-11-10"));
  EXPECT_TRUE(has_day_in_range(jours, "2026-11-09", "2026-11-11"));
  EXPECT_FALSE(has_day_in_range(jours, "2026-11-11", "2026-11-01"));
}

TEST(ResumeJour, Anonymisation) {
  const auto a = anonymise_entry(e(5.0, "Accord du participe avec avoir", "fr", Severity::minor));
  ASSERT_TRUE(a);
  // Date, language and severity survive. The rule label becomes its catalogue identifier, and the
  // three free texts are emptied.
  EXPECT_EQ(*a, (JournalEntry{5.0, "fr", "accord-participe-avoir", "", "", "", Severity::minor}));
  EXPECT_EQ(anonymise_entry(e(5.0, "Spelling", "en"))->rule, "en-spelling");
  EXPECT_FALSE(anonymise_entry(e(5.0, "Spelling", "EN")));  // only "en" picks the English rows
  // A rule outside the catalogue yields no entry at all, so its label cannot pass through.
  EXPECT_FALSE(anonymise_entry(e(5.0, "Règle inconnue")));
}

TEST(ResumeJour, ResumeDUnJour) {
  const double jour = midi(2026, 11, 9);
  // The day runs from midnight included to midnight excluded, 43,200 seconds either side of noon.
  // "()" has no rule key, so it adds to the languages but not to the rules.
  const std::vector<JournalEntry> j = {
      e(jour, "Ponctuation", "fr", Severity::minor),
      e(jour - 43'200, "ponctuation", "en", Severity::minor),  // first second of the day
      e(jour, "Accord", "en", Severity::minor),
      e(jour, "accord", "fr", Severity::major),
      e(jour + 43'200, "Accord", "fr"),                          // next day
      e(jour, "Inconnue", "", Severity::minor),
      e(jour, "()", "de"),
  };
  const DaySummary r = summarise_day(j, "2026-11-09");
  EXPECT_EQ(r.jour, "2026-11-09");
  EXPECT_EQ(r.langue, "en");  // en 2, fr 2, de 1: the tie goes to the smaller text
  ASSERT_EQ(r.regles.size(), 3u);
  // Labels differing in case share one key, and one major entry makes the whole count major.
  EXPECT_EQ(r.regles.at("accord"), (RuleDayCount{2, Severity::major}));
  EXPECT_EQ(r.regles.at("ponctuation"), (RuleDayCount{2, Severity::minor}));
  // The summary works on rule keys and needs no catalogue match; the empty language of this entry
  // is left out of the language count.
  EXPECT_EQ(r.regles.at("inconnue"), (RuleDayCount{1, Severity::minor}));
}

TEST(ResumeJour, LangueDuJour) {
  const double jour = midi(2026, 11, 9);
  struct Cas {
    std::vector<std::string> langues;
    std::string attendue;
  };
  // Empty languages do not take part: "it" wins over "" although "" sorts first. With nothing to
  // count the result is empty.
  const std::vector<Cas> cas = {
      {{"fr", "en"}, "en"},
      {{"fr", "fr", "en"}, "fr"},
      {{"", ""}, ""},
      {{"", "it"}, "it"},
      {{}, ""},
  };
  for (const Cas& c : cas) {
    std::vector<JournalEntry> j;
    for (const auto& l : c.langues) j.push_back(e(jour, "accord", l));
    EXPECT_EQ(summarise_day(j, "2026-11-09").langue, c.attendue);
  }
}

TEST(ResumeJour, TexteDuJour) {
  const std::vector<JournalEntry> j = {e(midi(2024, 3, 2), "accord")};
  struct Cas {
    std::string jour;
    bool compte;
  };
  // Parts are read as numbers, so missing padding and a plus sign are accepted, and 2024-02-31
  // reaches the entry of 2 March. Months outside 1 to 12 and days above 31 are refused. 4294967298
  // is 2^32 + 2 and must not wrap to day 2.
  const std::vector<Cas> cas = {
      {"2024-03-02", true}, {"2024-02-31", true}, {"+2024-+03-+02", true}, {"2024-3-2", true},
      {"2024-03", false},   {"2024-03-02-1", false}, {"2024-13-01", false}, {"2024-00-10", false},
      {"2024-03-32", false}, {"2024-03-", false},   {"x-03-02", false},   {"2024--03-02", false},
      {"99999999999999999999-01-01", false}, {"2024-03-4294967298", false}, {"", false},
  };
  for (const Cas& c : cas) {
    const DaySummary r = summarise_day(j, c.jour);
    // The text is returned as given, even when it cannot be read as a day and no rule is counted.
    EXPECT_EQ(r.jour, c.jour);
    EXPECT_EQ(r.regles.size(), c.compte ? 1u : 0u) << c.jour;
  }
}

TEST(ResumeJour, CinquanteReglesAuPlus) {
  const double jour = midi(2026, 11, 9);
  std::vector<JournalEntry> j;
  for (int r = 0; r < 60; ++r) {
    const int fois = r < 45 ? 2 : 1;  // 45 frequent rules, then 15 rare ones
    // Starting at 100 keeps three digits in the names, so their text order is also their number
    // order.
    for (int k = 0; k < fois; ++k) j.push_back(e(jour, "regle-" + std::to_string(100 + r)));
  }
  const DaySummary resume = summarise_day(j, "2026-11-09");
  // The 45 frequent rules, regle-100 to regle-144, come first. The five places left go to
  // regle-145 to regle-149, and the other ten are dropped.
  ASSERT_EQ(resume.regles.size(), MAX_REGLES_PAR_JOUR);
  EXPECT_TRUE(resume.regles.contains("regle-144"));
  EXPECT_TRUE(resume.regles.contains("regle-149"));  // the five smallest keys of the rare ones
  EXPECT_FALSE(resume.regles.contains("regle-150"));
}

TEST(ResumeJour, ChargeUtile) {
  const double jour = midi(2026, 11, 9);
  // The two known labels both map to ponctuation, and the major one sets the severity. Counting
  // the unknown entries would give en 2 and fr 2, a tie that "en" would win.
  const std::vector<JournalEntry> j = {e(jour, "Règle inconnue", "en"), e(jour, "Règle inconnue", "en"),
                                       e(jour, "Ponctuation", "fr", Severity::minor), e(jour, "virgule oubliée", "fr")};
  const auto charge = day_payload(j, "2026-11-09");
  ASSERT_TRUE(charge);
  // The unknown rule counts neither for the rules nor for the language.
  EXPECT_EQ(charge->dump(), R"({"jour":"2026-11-09","langue":"fr","regles":{"ponctuation":{"gravite":"major","n":2}}})");
  EXPECT_FALSE(day_payload(j, "2026-11-10"));
  // A day holding only unknown rules gives no payload, the same as a day without entries.
  EXPECT_FALSE(day_payload(std::vector{e(jour, "Règle inconnue")}, "2026-11-09"));
  EXPECT_EQ((RuleDayCount{3, Severity::minor}).to_value().dump(), R"({"gravite":"minor","n":3})");
  // A language read from an odd file never makes the payload unwritable.
  DaySummary etrange{"2026-11-09", "f\xFFr", {{"accents", RuleDayCount{1, Severity::major}}}};
  // The stray byte FF is not valid UTF-8 and becomes U+FFFD when the value is built.
  EXPECT_EQ(etrange.to_value()["langue"], "f\uFFFDr");
  EXPECT_FALSE(etrange.to_value().dump().empty());
  // So does a rule key read from one.
  const DaySummary cle_etrange = summarise_day(std::vector{e(jour, "R\xFF" "gle")}, "2026-11-09");
  EXPECT_EQ(cle_etrange.to_value().dump(), "{\"jour\":\"2026-11-09\",\"langue\":\"fr\",\"regles\":{\"r\uFFFDgle\":"
                                           "{\"gravite\":\"major\",\"n\":1}}}");
}

TEST(ResumeJour, EtatPourLeCompte) {
  const Etat stocke{"a@x.fr", "2026-10-01", {"2026-09-01"}, 77};
  struct Cas {
    const char* nom;
    std::optional<Etat> stocke;
    std::string compte;
    std::optional<std::string_view> second;
    Etat attendu;
  };
  // A stored state is kept unchanged for the same account, and the account is compared with its
  // case. Otherwise a new state starts with no sent days and a zero reprise, and its day is the
  // earlier of the two given.
  const std::vector<Cas> cas = {
      {"même compte", stocke, "a@x.fr", "2026-11-09", stocke},
      {"autre compte", stocke, "b@x.fr", std::nullopt, Etat{"b@x.fr", "2026-12-16", {}, 0}},
      {"autre compte, second jour", stocke, "b@x.fr", "2026-11-09", Etat{"b@x.fr", "2026-11-09", {}, 0}},
      {"compte à la casse près", stocke, "A@x.fr", std::nullopt, Etat{"A@x.fr", "2026-12-16", {}, 0}},
      {"aucun, sans second", std::nullopt, "a@x.fr", std::nullopt, Etat{"a@x.fr", "2026-12-16", {}, 0}},
      {"aucun, second plus tôt", std::nullopt, "a@x.fr", "2026-11-09", Etat{"a@x.fr", "2026-11-09", {}, 0}},
      {"aucun, second plus tard", std::nullopt, "a@x.fr", "2027-01-01", Etat{"a@x.fr", "2026-12-16", {}, 0}},
  };
  for (const Cas& c : cas) EXPECT_EQ(sync_state_for(c.stocke, c.compte, "2026-12-16", c.second), c.attendu) << c.nom;
}

TEST(ResumeJour, EtatPourLeCompteAvecJoursRecents) {
  const Etat stocke{"a@x.fr", "2026-10-01", {"2026-09-01"}, 77};
  struct Cas {
    const char* nom;
    std::optional<Etat> stocke;
    std::string compte;
    bool recent;
    Etat attendu;
  };
  // In this overload the second day counts only when no state is stored and the flag is true. A
  // change of account keeps 2026-12-16 even with the flag set.
  const std::vector<Cas> cas = {
      {"même compte", stocke, "a@x.fr", true, stocke},
      {"autre compte, jours récents", stocke, "b@x.fr", true, Etat{"b@x.fr", "2026-12-16", {}, 0}},
      {"aucun, jours récents", std::nullopt, "a@x.fr", true, Etat{"a@x.fr", "2026-11-09", {}, 0}},
      {"aucun, sans jours récents", std::nullopt, "a@x.fr", false, Etat{"a@x.fr", "2026-12-16", {}, 0}},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(sync_state_for(c.stocke, c.compte, "2026-12-16", c.recent, "2026-11-09"), c.attendu) << c.nom;
  // The earlier day still wins, so a second day in 2027 changes nothing.
  EXPECT_EQ(sync_state_for(std::nullopt, "a@x.fr", "2026-12-16", true, "2027-01-01"),
            (Etat{"a@x.fr", "2026-12-16", {}, 0}));
}

TEST(ResumeJour, JoursAEnvoyer) {
  std::set<std::string> jours;
  // The zero padding makes the text order of the set match the calendar order.
  for (int d = 1; d <= 25; ++d) jours.insert("2026-10-" + std::string(d < 10 ? "0" : "") + std::to_string(d));
  jours.insert("2026-11-08");
  jours.insert("2026-11-09");
  Etat etat{"a@x.fr", "2026-11-09", {"2026-10-02"}, 1'000};
  // The second field of the state is an excluded upper bound: 2026-11-09 itself is not returned.
  // 2026-10-02 is left out because it was already sent.
  const auto restants = unsent_days(jours, etat);
  EXPECT_EQ(restants.size(), 25u);  // 24 of October and 2026-11-08
  EXPECT_EQ(restants.back(), "2026-11-08");
  EXPECT_EQ(restants.front(), "2026-10-01");

  EXPECT_TRUE(pending_days(jours, etat, true, 999).empty());   // reprise one second ahead
  // With the flag false nothing is due, although the time is well past reprise.
  EXPECT_TRUE(pending_days(jours, etat, false, 5'000).empty());
  // A time equal to reprise is enough to start again.
  const auto lot = pending_days(jours, etat, true, 1'000);
  ASSERT_EQ(lot.size(), MAX_JOURS_PAR_RATTRAPAGE);
  EXPECT_EQ(lot.front(), "2026-10-01");
  EXPECT_EQ(lot[1], "2026-10-03");
  // The batch takes the oldest days first: 1 October, then 3 to 21, which makes twenty.
  EXPECT_EQ(lot.back(), "2026-10-21");
}

TEST(ResumeJour, ClassesDeReponse) {
  struct Cas {
    std::uint16_t statut;
    std::string corps;
    UploadStatus classe;
  };
  // A 429 is a final refusal when its body holds "plafond quotidien" in this exact case; otherwise
  // it is throttling. The same words do not change a 403. Although they are 4xx codes, 408 and 425
  // are classed with server errors, as are 302, 199 and 0.
  const std::vector<Cas> cas = {
      {200, "", UploadStatus::Ok},
      {204, "", UploadStatus::Ok},
      {299, "", UploadStatus::Ok},
      {401, "", UploadStatus::Unauthorized},
      {403, "plafond quotidien", UploadStatus::Unauthorized},
      {429, "{\"erreur\":\"plafond quotidien atteint\"}", UploadStatus::Rejected},
      {429, "Plafond quotidien", UploadStatus::Throttled},
      {429, "", UploadStatus::Throttled},
      {404, "", UploadStatus::Rejected},
      {400, "", UploadStatus::Rejected},
      {499, "", UploadStatus::Rejected},
      {408, "", UploadStatus::ServerError},
      {425, "", UploadStatus::ServerError},
      {302, "", UploadStatus::ServerError},
      {503, "", UploadStatus::ServerError},
      {199, "", UploadStatus::ServerError},
      {0, "", UploadStatus::ServerError},
  };
  for (const Cas& c : cas) EXPECT_EQ(classify_upload_status(c.statut, c.corps), c.classe) << c.statut;
}

TEST(ResumeJour, EffetDUneReponse) {
  struct Cas {
    UploadStatus classe;
    bool continuer;
    bool jour_regle;
    std::int64_t reprise;
  };
  // Ok and Rejected both settle the day and let the sending go on, so a refused day is not offered
  // again. The other classes stop it, leave the day unsent and move reprise one hour past the
  // given time, here to 13,600.
  const std::vector<Cas> cas = {
      {UploadStatus::Ok, true, true, 5},
      {UploadStatus::Rejected, true, true, 5},
      {UploadStatus::Throttled, false, false, 10'000 + 3'600},
      {UploadStatus::Unauthorized, false, false, 10'000 + 3'600},
      {UploadStatus::ServerError, false, false, 10'000 + 3'600},
  };
  for (const Cas& c : cas) {
    // The call modifies the state, so each row needs a new one.
    Etat etat{"a@x.fr", "2026-11-09", {}, 5};
    EXPECT_EQ(record_upload_outcome(c.classe, "2026-11-01", etat, 10'000), c.continuer);
    EXPECT_EQ(etat.envoyes.contains("2026-11-01"), c.jour_regle);
    EXPECT_EQ(etat.reprise, c.reprise);
  }
  Etat etat;
  // Adding the hour to the largest value must stop at that value, since signed overflow is
  // undefined.
  record_upload_outcome(UploadStatus::ServerError, "2026-11-01", etat, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(etat.reprise, std::numeric_limits<std::int64_t>::max());
}

TEST(ResumeJour, TousLesJoursEnvoyes) {
  const std::set<std::string> jours = {"2026-11-01", "2026-11-09"};
  // 2026-11-09 is missing from the sent days but equals the bound of the state, so it is not
  // awaited.
  const Etat fini{"a@x.fr", "2026-11-09", {"2026-11-01"}, 999'999};
  const Etat reste{"a@x.fr", "2026-11-09", {}, 0};
  const std::optional<std::string> compte = "a@x.fr";
  EXPECT_TRUE(all_days_sent(jours, fini, compte, true));  // reprise plays no part
  EXPECT_FALSE(all_days_sent(jours, reste, compte, true));
  // The next four checks each spoil one condition: no account, no state, the flag off, and a state
  // belonging to another account.
  EXPECT_FALSE(all_days_sent(jours, fini, std::nullopt, true));
  EXPECT_FALSE(all_days_sent(jours, std::nullopt, compte, true));
  EXPECT_FALSE(all_days_sent(jours, fini, compte, false));
  EXPECT_FALSE(all_days_sent(jours, fini, std::string("b@x.fr"), true));
  // With no days in the journal there is nothing left to send, even for a state without sent days.
  EXPECT_TRUE(all_days_sent({}, reste, compte, true));
}

TEST(ResumeJour, MaitriseDeLAppareil) {
  const double maintenant = midi(2026, 11, 9);
  // "()" has no key and is not counted as a rule. The two others differ in age, 40 days against
  // none, and one counts as mastered, hence a share of 1 / 2.
  const std::vector<JournalEntry> j = {e(maintenant - 40 * JOUR, "Accord"), e(maintenant, "Ponctuation"), e(maintenant, "()")};
  const MasterySummary m = mastery_summary(j, maintenant);
  EXPECT_EQ(m.rules, 2u);
  EXPECT_EQ(m.mastered, 1u);
  EXPECT_EQ(m.share, 0.5);
}

}  // namespace
}  // namespace vartel::core
