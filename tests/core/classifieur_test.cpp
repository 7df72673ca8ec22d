/*
 * Checks how a correction is classed as a change of case only or of typography only, then tests
 * the two comparison keys and the cluster predicates directly. The tables pair an input with its
 * expected answers, and one loop runs the rows. Failed expectations don't stop the loop, so one
 * run reports each wrong row under its name or cluster.
 */
#include "vartel/core/classifieur.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vartel::core {
namespace {

// The two expected answers are independent. Only the case question receives mineur, and that flag
// is enough to make it true: "chien" to "chat" passes as case-only when minor and fails otherwise.
struct Changement {
  const char* nom;
  std::string avant;
  std::string apres;
  bool mineur;
  bool casse_seule;
  bool typographie_seule;
};

TEST(Classifieur, CasseEtTypographie) {
  // Neither answer implies the other. Added quotes count as case-only but not typography-only,
  // while a straight apostrophe turned curly does the reverse.
  const std::vector<Changement> cas = {
      {"majuscule", "paris", "Paris", false, true, true},
      {"mineur quel que soit le texte", "chien", "chat", true, true, false},
      {"vrai changement", "chien", "chat", false, false, false},
      {"guillemets ajoutés", "bonjour", "\"bonjour\"", false, true, false},
      {"guillemets français", "mot", "« mot »", false, true, false},
      {"espaces intérieurs des guillemets", "«mot»", "« mot »", false, true, true},
      {"apostrophe droite contre courbe", "l'ami", "l\u2019ami", false, false, true},
      {"espace avant deux-points", "Note: oui", "Note : oui", false, true, true},
      {"espace avant point d'interrogation", "Vraiment?", "Vraiment ?", false, true, true},
      {"espace après parenthèse ouvrante", "(oui)", "( oui)", false, true, false},
      {"espace avant parenthèse fermante retirée", "(oui )", "(oui)", false, true, true},
      {"espace insécable entre deux mots", "deux mots", "deux\u00A0mots", false, true, true},
      {"deux espaces contre un", "deux  mots", "deux mots", false, true, true},
      {"espace avant le point final", "Fin .", "Fin.", false, true, true},
      {"guillemet simple ouvrant", "\u2018a", "\u2019a", false, false, false},
      {"vides", "", "", false, true, true},
      {"vide contre espace", "", " ", false, true, true},
      {"accent", "ecole", "école", false, false, false},
  };
  for (const Changement& c : cas) {
    EXPECT_EQ(is_case_only_change(c.avant, c.apres, c.mineur), c.casse_seule) << c.nom;
    EXPECT_EQ(is_typography_only_change(c.avant, c.apres), c.typographie_seule) << c.nom;
  }
}

TEST(Classifieur, Cles) {
  // The case key drops quotes and spaces as well as case. The typography key keeps case and one
  // space between words, straightens quotes and apostrophes, and removes the space inside the
  // quotes.
  EXPECT_EQ(case_fold_key(" «Le  Chat» "), "lechat");
  EXPECT_EQ(typography_key("  «  Le   Chat ’ »  "), "\"le chat'\"");
  // A run of white space between words gives one space even when it mixes kinds.
  EXPECT_EQ(typography_key("a \u00A0\t b"), "a b");
  EXPECT_EQ(typography_key("a , b"), "a,b");
}

TEST(Classifieur, GrappesDePonctuationEtDEspace) {
  struct Cas {
    std::string grappe;
    bool ponctuation;
    bool espace;
  };
  // The expected set is narrower than general punctuation: "(" and U+201E are refused while ")"
  // and U+00AB are accepted. An empty cluster is neither kind.
  const std::vector<Cas> cas = {
      {",", true, false},      {"(", false, false},        {")", true, false},
      {"\u201E", false, false}, {"\u00AB", true, false},    {"€", true, false},
      {"+", true, false},      {"a", false, false},        {" ", false, true},
      {"\u00A0", false, true}, {"\r\n", false, true},      {"", false, false},
      {"\u2E53", false, false},  // assigned after Unicode 13.0
      {"e\xCC\x81", false, false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(is_punctuation_or_symbol(c.grappe), c.ponctuation) << c.grappe;
    EXPECT_EQ(is_whitespace_cluster(c.grappe), c.espace) << c.grappe;
  }
}

}  // namespace
}  // namespace vartel::core
