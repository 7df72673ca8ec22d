/*
 * Fixes the format of a single journal record: which JSON objects and arrays are read, which are
 * refused, and the exact text written back. The readers return a result that holds either a value
 * or an error, so the tests check ok() before they reach into it. Dates get the closest attention,
 * because a date that is written and read again must give the same double.
 */
#include "vartel/core/journal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vartel::core {
namespace {

// The keys stand in the writer's own order and the date has a fraction, which lets the test demand
// identical bytes after reading and writing.
constexpr const char* COMPLET =
    R"({"date":800000000.5,"language":"fr","rule":"Accord","why":"Parce que.","before":"les chat",)"
    R"("after":"les chats","severity":"minor","phrase":"Je vois les chat."})";

TEST(JournalEnregistrements, LectureDUnObjetComplet) {
  const auto e = lire_entree_phrase(COMPLET);
  ASSERT_TRUE(e.ok()) << e.erreur();
  EXPECT_EQ(e->entree.date, 800000000.5);
  EXPECT_EQ(e->entree.language, "fr");
  EXPECT_EQ(e->entree.rule, "Accord");
  EXPECT_EQ(e->entree.why, "Parce que.");
  EXPECT_EQ(e->entree.before, "les chat");
  EXPECT_EQ(e->entree.after, "les chats");
  EXPECT_EQ(e->entree.severity, Severity::minor);
  EXPECT_EQ(e->phrase, "Je vois les chat.");
  // Written back byte for byte.
  EXPECT_EQ(ecrire_entree_phrase(*e), COMPLET);
}

// An unknown key may repeat, in a record or anywhere in its values; only a record's own fields
// may not.
TEST(JournalEnregistrements, CleInconnueRepetee) {
  // The unknown key "x" appears twice and its second value repeats "date" inside; both are
  // accepted. The second record uses the array form.
  const std::string journal =
      R"([{"date":1,"language":"fr","rule":"r","before":"a","after":"b","x":1,"x":{"date":1,"date":2}},)"
      R"([2,"fr","r","w","a","b"]])";
  auto lu = lire_journal(journal);
  ASSERT_TRUE(lu.ok()) << lu.erreur();
  EXPECT_EQ(lu->size(), 2u);
  EXPECT_FALSE(lire_journal(R"([{"date":1,"language":"fr","rule":"r","rule":"s","before":"a","after":"b"}])").ok());
  // The explicit length of 11 keeps the zero byte and the text after it; without it the string
  // would stop at "[]".
  EXPECT_FALSE(lire_journal(std::string("[]\0NOT JSON", 11)).ok());
}

TEST(JournalEnregistrements, ValeursParDefautEtClesInconnues) {
  // Keys may come in any order, and why, severity and phrase may be absent. Writing uses a fixed
  // order, fills in the defaults, drops "extra" and turns 800000000 into 800000000.0.
  const auto e = lire_entree_phrase(R"({"after":"b","before":"a","rule":"r","language":"en","date":800000000,"extra":[1,{"x":2}]})");
  ASSERT_TRUE(e.ok()) << e.erreur();
  EXPECT_EQ(e->entree.why, "");
  EXPECT_EQ(e->entree.severity, Severity::major);
  EXPECT_EQ(e->phrase, "");
  EXPECT_EQ(ecrire_entree_phrase(*e),
            R"({"date":800000000.0,"language":"en","rule":"r","why":"","before":"a","after":"b","severity":"major","phrase":""})");
}

TEST(JournalEnregistrements, Refus) {
  struct Cas {
    const char* nom;
    std::string json;
  };
  // The date, language, rule, before and after fields are required, and an optional field that is
  // present must still have the right type. Severity must match in case too. The array row is
  // refused here although lire_journal_entry reads that form. Nothing but the object may fill the
  // text, not even one final zero byte.
  const std::vector<Cas> cas = {
      {"date nulle", R"({"date":null,"language":"fr","rule":"r","before":"a","after":"b"})"},
      {"date en texte", R"({"date":"1","language":"fr","rule":"r","before":"a","after":"b"})"},
      {"sans règle", R"({"date":1,"language":"fr","before":"a","after":"b"})"},
      {"sans date", R"({"language":"fr","rule":"r","before":"a","after":"b"})"},
      {"gravité avec majuscule", R"({"date":1,"language":"fr","rule":"r","before":"a","after":"b","severity":"Major"})"},
      {"gravité en nombre", R"({"date":1,"language":"fr","rule":"r","before":"a","after":"b","severity":0})"},
      {"clé en double", R"({"date":1,"date":2,"language":"fr","rule":"r","before":"a","after":"b"})"},
      {"texte qui n'est pas une chaîne", R"({"date":1,"language":"fr","rule":"r","why":null,"before":"a","after":"b"})"},
      {"phrase qui n'est pas une chaîne", R"({"date":1,"language":"fr","rule":"r","before":"a","after":"b","phrase":1})"},
      {"tableau", R"([1,"fr","r","w","a","b"])"},
      {"suite après l'objet", R"({"date":1,"language":"fr","rule":"r","before":"a","after":"b"} x)"},
      {"octet nul puis autre chose", std::string(R"({"date":1,"language":"fr","rule":"r","before":"a","after":"b"})") +
                                         std::string("\0NOT JSON", 9)},
      {"octet nul final", std::string(R"({"date":1,"language":"fr","rule":"r","before":"a","after":"b"})") + '\0'},
  };
  for (const Cas& c : cas) EXPECT_FALSE(lire_entree_phrase(c.json).ok()) << c.nom;
}

TEST(JournalEnregistrements, FormeTableau) {
  struct Cas {
    std::string json;
    bool accepte;
    Severity severite;
  };
  // Position gives the meaning: date, language, rule, why, before, after, then an optional
  // severity. Six or seven elements pass; five or eight do not.
  const std::vector<Cas> cas = {
      {R"([1.5,"fr","r","w","a","b"])", true, Severity::major},
      {R"([1.5,"fr","r","w","a","b","minor"])", true, Severity::minor},
      {R"([1.5,"fr","r","w","a"])", false, Severity::major},
      {R"([1.5,"fr","r","w","a","b","minor",0])", false, Severity::major},
      {R"([1.5,"fr","r",null,"a","b"])", false, Severity::major},
      {R"("texte")", false, Severity::major},
  };
  for (const Cas& c : cas) {
    const auto e = lire_journal_entry(c.json);
    ASSERT_EQ(e.ok(), c.accepte) << c.json;
    // Refused rows hold no record to inspect, so their severite value is just filler.
    if (!e.ok()) continue;
    EXPECT_EQ(e->date, 1.5);
    EXPECT_EQ(e->before, "a");
    EXPECT_EQ(e->severity, c.severite);
  }
}

TEST(JournalEnregistrements, DatesEcrites) {
  struct Cas {
    double date;
    std::string texte;
  };
  // Plain notation covers 1e-5 up to 1e15, and the rows at 1e16 and -2.5e-6 already use an
  // exponent. Whole numbers in plain form get ".0". The literal 9007199254740993.0 has no exact
  // double and becomes ...992 before the call. NaN and the infinities have no JSON number, so they
  // are written as 0.0 and as the largest finite double with the matching sign.
  const std::vector<Cas> cas = {
      {800000000.0, "800000000.0"},
      {0.1, "0.1"},
      {-1.0, "-1.0"},
      {786543210.123456, "786543210.123456"},
      {1234.5, "1234.5"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e-5, "0.00001"},
      {0.000123, "0.000123"},
      // Very large and very small magnitudes take an exponent.
      {1e16, "1e16"},
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {1e-7, "1e-7"},
      {-2.5e-6, "-2.5e-6"},
      {5e-324, "5e-324"},
      {0.0, "0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "0.0"},
      {std::numeric_limits<double>::infinity(), "1.7976931348623157e308"},
      {-std::numeric_limits<double>::infinity(), "-1.7976931348623157e308"},
  };
  for (const Cas& c : cas) EXPECT_EQ(ecrire_date(c.date), c.texte) << c.texte;
}

TEST(JournalEnregistrements, LesDatesRelisentLaMemeValeur) {
  // The comparison is exact, so the writer must give enough digits: 0.1 + 0.2 is not the same
  // double as 0.3 and has to come back distinct. The list also holds the smallest subnormal and
  // the largest finite double.
  for (double d : {1e-300, 123.456, 6.02214076e23, 5e-324, 1.7976931348623157e308, 978307200.000001, 1e16,
                   123456789012345680.0, 0.1 + 0.2, -1e-6}) {
    const std::string texte = ecrire_date(d);
    const auto e = lire_journal_entry("[" + texte + R"(,"fr","r","w","a","b"])");
    ASSERT_TRUE(e.ok()) << texte;
    EXPECT_EQ(e->date, d) << texte;
  }
}

TEST(JournalEnregistrements, GrandesDates) {
  // Integers of any size read as the nearest float.
  const auto entier = lire_journal_entry(R"([18446744073709551615,"fr","r","w","a","b"])");
  ASSERT_TRUE(entier.ok());
  // The integer is 2^64 - 1, which a double cannot hold; both sides round to 2^64.
  EXPECT_EQ(entier->date, 18446744073709551615.0);
  const auto immense = lire_journal_entry(R"([100000000000000000000000000000,"fr","r","w","a","b"])");
  ASSERT_TRUE(immense.ok());
  EXPECT_EQ(immense->date, 1e29);
  // A literal beyond the float range has no value: a clear error, never an infinity.
  EXPECT_FALSE(lire_journal_entry(R"([1e400,"fr","r","w","a","b"])").ok());
}

TEST(JournalEnregistrements, ChainesEchappees) {
  EntreePhrase e;
  e.entree.before = "a\"b\\c\n\t\x01 é";
  e.entree.after = "x\xFFy";  // an ill-formed byte is written as U+FFFD, so the file stays readable
  const std::string texte = ecrire_entree_phrase(e);
  EXPECT_NE(texte.find(R"("before":"a\"b\\c\n\t\u0001 é")"), std::string::npos) << texte;
  const auto relu = lire_entree_phrase(texte);
  ASSERT_TRUE(relu.ok()) << relu.erreur();
  EXPECT_EQ(relu->entree.before, e.entree.before);
  // The round trip is exact for well-formed text such as before; here the bad byte comes back as
  // the replacement character.
  EXPECT_EQ(relu->entree.after, "x\uFFFDy");
}

}  // namespace
}  // namespace vartel::core
