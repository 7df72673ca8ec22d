/*
 * Checks the journal as a whole: writing a list, reading it with three readers of different
 * strictness, and merging stored records with new ones. The readers are all or nothing, so one bad
 * record fails the entire text. The merge keeps stored records ahead of new ones and drops from
 * the front when the count or byte limit is reached. It also reports how many new records it had
 * to refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vartel/core/journal.h"

namespace vartel::core {
namespace {

// The records differ by date and before text, and the tests use the latter to tell which ones
// survived a merge.
EntreePhrase entree(double date, std::string avant) {
  EntreePhrase e;
  e.entree = JournalEntry{date, "fr", "Accord", "", std::move(avant), "après", Severity::major};
  e.phrase = "Une phrase.";
  return e;
}

TEST(JournalFichier, AllerRetourCompact) {
  const std::vector<EntreePhrase> liste = {entree(1.0, "un"), entree(2.25, "deux")};
  const std::string texte = ecrire_journal(liste);
  EXPECT_EQ(texte,
            R"([{"date":1.0,"language":"fr","rule":"Accord","why":"","before":"un","after":"après","severity":"major",)"
            R"("phrase":"Une phrase."},{"date":2.25,"language":"fr","rule":"Accord","why":"","before":"deux",)"
            R"("after":"après","severity":"major","phrase":"Une phrase."}])");
  const auto relu = lire_journal_phrases(texte);
  ASSERT_TRUE(relu.ok()) << relu.erreur();
  EXPECT_EQ(*relu, liste);
  EXPECT_EQ(ecrire_journal(std::vector<EntreePhrase>{}), "[]");
}

TEST(JournalFichier, UnEnregistrementFautifVideToutLeResultat) {
  const std::string texte =
      R"([{"date":1,"language":"fr","rule":"r","before":"a","after":"b"},{"date":null,"language":"fr","rule":"r","before":"a","after":"b"}])";
  EXPECT_FALSE(lire_journal(texte).ok());
  EXPECT_FALSE(lire_journal_phrases(texte).ok());
  EXPECT_FALSE(lire_journal_pour_fusion(texte).ok());
  EXPECT_FALSE(lire_journal("{}").ok());
  EXPECT_FALSE(lire_journal("").ok());
  EXPECT_FALSE(lire_journal("[1,2").ok());
  EXPECT_FALSE(lire_journal("[\"\xFF\"]").ok());  // not UTF-8
}

TEST(JournalFichier, TableauxLusParLeJournalEtLaFusionSeulement) {
  // An array record has no place for a phrase. The strict phrase reader therefore refuses the
  // whole text, while the merge reader accepts it with an empty phrase.
  const std::string texte =
      R"([[10,"fr","r","w","a","b"],{"date":20,"language":"en","rule":"r","before":"c","after":"d","phrase":"P"}])";
  const auto entrees = lire_journal(texte);
  ASSERT_TRUE(entrees.ok()) << entrees.erreur();
  ASSERT_EQ(entrees->size(), 2u);
  EXPECT_EQ((*entrees)[0].severity, Severity::major);
  EXPECT_FALSE(lire_journal_phrases(texte).ok());
  const auto fusion = lire_journal_pour_fusion(texte);
  ASSERT_TRUE(fusion.ok()) << fusion.erreur();
  ASSERT_EQ(fusion->size(), 2u);
  EXPECT_EQ((*fusion)[0].entree.before, "a");
  EXPECT_EQ((*fusion)[0].phrase, "");
  EXPECT_EQ((*fusion)[1].phrase, "P");
}

TEST(JournalFichier, FusionLitCeQueLeJournalAccepte) {
  // A "phrase" that is not text passes the journal reader; the merge must keep the record too.
  for (const char* phrase : {"null", "3", "[\"x\"]", "{}"}) {
    const std::string texte =
        std::string(R"([{"date":5,"language":"fr","rule":"r","before":"a","after":"b","phrase":)") + phrase + "}]";
    ASSERT_TRUE(lire_journal(texte).ok()) << phrase;
    EXPECT_FALSE(lire_journal_phrases(texte).ok()) << phrase;
    const auto fusion = lire_journal_pour_fusion(texte);
    ASSERT_TRUE(fusion.ok()) << phrase << " : " << fusion.erreur();
    ASSERT_EQ(fusion->size(), 1u);
    EXPECT_EQ((*fusion)[0].entree.before, "a");
    // The unusable value is replaced by an empty phrase; the rest of the record is kept.
    EXPECT_EQ((*fusion)[0].phrase, "");
  }
}

TEST(JournalFichier, FusionGardeLesPlusRecents) {
  std::vector<EntreePhrase> stockees;
  // 4998 stored and 3 new records make 5001, one over the limit. The oldest, s0, goes; s1 to s4997
  // fill indexes 0 to 4996, so n0 lands at 4997.
  for (int i = 0; i < 4998; ++i) stockees.push_back(entree(i, "s" + std::to_string(i)));
  const std::vector<EntreePhrase> nouvelles = {entree(1e6, "n0"), entree(1e6, "n1"), entree(1e6, "n2")};
  const auto fusion = fusionner_journal(stockees, nouvelles).entrees;
  ASSERT_EQ(fusion.size(), JOURNAL_MAX);
  EXPECT_EQ(fusion.front().entree.before, "s1");
  EXPECT_EQ(fusion[4997].entree.before, "n0");
  EXPECT_EQ(fusion.back().entree.before, "n2");
}

// A new record that cannot fit in the file even alone is refused; the stored ones stay, and
// the other new ones go in.
TEST(JournalFichier, FusionRefuseUneEntreeTropGrandeSansViderLeJournal) {
  const std::vector<EntreePhrase> stockees = {entree(1, "s0"), entree(2, "s1")};
  EntreePhrase enorme = entree(3, "enorme");
  // The phrase alone uses up the byte limit, so the record with its keys and brackets cannot fit.
  enorme.phrase = std::string(JOURNAL_OCTETS_MAX, 'x');
  const std::vector<EntreePhrase> nouvelles = {enorme, entree(4, "n0")};
  const auto fusion = fusionner_journal(stockees, nouvelles);
  EXPECT_EQ(fusion.refusees, 1u);
  ASSERT_EQ(fusion.entrees.size(), 3u);
  EXPECT_EQ(fusion.entrees[0].entree.before, "s0");
  EXPECT_EQ(fusion.entrees[2].entree.before, "n0");
  // One that fits exactly alone goes in, in place of every stored one.
  EntreePhrase juste = entree(5, "juste");
  juste.phrase.clear();
  // The record is measured with an empty phrase, which is why clear comes first. The 2 stands for
  // the array's brackets, and each 'y' adds exactly one byte because it needs no escape.
  juste.phrase.append(JOURNAL_OCTETS_MAX - 2 - ecrire_entree_phrase(juste).size(), 'y');
  const auto pleine = fusionner_journal(stockees, std::vector<EntreePhrase>{juste});
  EXPECT_EQ(pleine.refusees, 0u);
  // Keeping even one stored record would add its bytes and a comma, so both give way to the new
  // one.
  ASSERT_EQ(pleine.entrees.size(), 1u);
  // The written size equals the limit, which shows that the limit itself is allowed.
  EXPECT_EQ(ecrire_journal(pleine.entrees).size(), JOURNAL_OCTETS_MAX);
}

}  // namespace
}  // namespace vartel::core
