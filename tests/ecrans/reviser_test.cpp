// The weekly review: the session's decisions, then a whole session clicked in a headless
// frame (a right, a wrong and a skipped card, the end screen, starting again).
#include "vartel/ecrans/ecran_reviser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vartel/essais/cadres.h"

namespace vartel::ecrans {
namespace {

// Dates are counted in seconds, so day n starts at n * JOUR.
constexpr double JOUR = 86400.0;

// The language, rule and explanation are the same for every card. The default date is day 100,
// which is also the "now" that corps() gives the screen, so a card is a mistake of today unless a
// test sets its date.
core::EntreePhrase carte(std::string before, std::string after, std::string phrase, double date = 100 * JOUR) {
  core::EntreePhrase e;
  e.entree.date = date;
  e.entree.language = "fr";
  e.entree.rule = "Homophones";
  e.entree.why = "Pour vérifier, remplace par « avait ».";
  e.entree.before = std::move(before);
  e.entree.after = std::move(after);
  e.phrase = std::move(phrase);
  return e;
}

// Now is ten seconds into day 100. The third case lies only 11 seconds earlier but across
// midnight, and reads as yesterday: the age counts day boundaries crossed, not elapsed hours. A
// future date and NaN both fall back to today.
TEST(SessionRevision, AgeDeLaFaute) {
  const double maintenant = 100 * JOUR + 10.0;
  struct Cas {
    double date;
    const char* texte;
  };
  const Cas cas[] = {
      {100 * JOUR, "d’aujourd’hui"},
      {101 * JOUR, "d’aujourd’hui"},  // ahead of now
      {99 * JOUR + 86399.0, "d’hier"},
      {97 * JOUR, "d’il y a 3 jours"},
      {std::nan(""), "d’aujourd’hui"},
  };
  for (const Cas& c : cas) EXPECT_EQ(age_faute(maintenant, c.date), c.texte) << c.date;
}

TEST(SessionRevision, SeulLaPremiereReponseCompte) {
  Revision r;
  // The stored correction carries a comma and a space, which bonne_forme() strips, so the learner
  // is compared with the bare word.
  r.charger_cartes({carte("a", "à, ", "Il va a Paris.")});
  EXPECT_EQ(r.bonne_forme(), "à");
  noter_reponse(r, std::nullopt, true);  // the validate key before any answer: nothing
  EXPECT_EQ(r.index, 0u);
  noter_reponse(r, std::string("a"), false);
  EXPECT_EQ(verdict(r), "C’était « à ».");
  noter_reponse(r, std::string("à"), false);  // a second answer changes no count
  EXPECT_EQ(r.repondues, 1u);
  EXPECT_EQ(r.premier_coup, 0u);
  EXPECT_EQ(r.reponse, "a");
  // The same call that did nothing above now moves on, because an answer is recorded. It also
  // clears the answer, so the next card starts unanswered.
  noter_reponse(r, std::nullopt, true);
  EXPECT_EQ(r.index, 1u);
  EXPECT_FALSE(r.reponse);
  EXPECT_EQ(r.bonne_forme(), "");
  EXPECT_EQ(bilan_revision(r), "0 sur 1 du premier coup.");
  // Loading an empty list resets the counts too. With no answer given, the summary is a plain
  // sentence instead of a score out of zero.
  r.charger_cartes({});
  EXPECT_EQ(r.carte(), nullptr);
  EXPECT_EQ(bilan_revision(r), "Tes fautes de la semaine sont revues.");
}

class CadresRevision : public vartel::essais::Cadres {
 protected:
  std::function<void()> corps() {
    return [this] {
      // The screen fills choix when a form is clicked. It is noted with validation off, so a click
      // records an answer but leaves the card in place.
      std::optional<std::string> choix;
      const core::EntreePhrase* c = revision.carte();
      std::optional<core::EntreePhrase> copie;
      if (c) copie = *c;
      ecran_reviser(palette(false), copie ? &*copie : nullptr, revision, 100 * JOUR, choix);
      noter_reponse(revision, std::move(choix), false);
      derniere = boutons_reviser(revision, palette(false));
      // derniere is overwritten in each frame, while action keeps the last real press, so a later
      // idle frame can't erase it.
      if (derniere != ActionReviser::Aucune) action = derniere;
    };
  }
  Revision revision;
  ActionReviser derniere = ActionReviser::Aucune, action = ActionReviser::Aucune;
};

TEST_F(CadresRevision, SessionEntiereJusquALaFin) {
  revision.charger_cartes({carte("a", "à", "Il va a Paris."), carte("ces", "ses", "Il range ces affaires.", 97 * JOUR),
                           carte("mangé", "manger", "Il faut mangé.")});
  cadre(corps());
  // The right form, the wrong one and a look-alike, each a button.
  for (const char* o : {"a", "à", "as"}) EXPECT_NE(trouver(o), nullptr) << o;
  EXPECT_NE(trouver("Passer"), nullptr);
  cliquer("à", corps());
  EXPECT_EQ(verdict(revision), "Bonne réponse.");
  EXPECT_NE(trouver("Suivante"), nullptr);
  cliquer("Suivante", corps());

  EXPECT_EQ(revision.index, 1u);
  for (const char* o : {"ces", "ses", "c'est"}) EXPECT_NE(trouver(o), nullptr) << o;
  cliquer("ces", corps());
  EXPECT_EQ(verdict(revision), "C’était « ses ».");
  // The form clicked here is the right one, so a click that got through would show up in the
  // answer or the counts.
  cliquer("ses", corps());  // disabled once answered
  EXPECT_EQ(revision.reponse, "ces");
  EXPECT_EQ(revision.repondues, 2u);
  EXPECT_EQ(revision.premier_coup, 1u);
  cliquer("Suivante", corps());

  // Skipping moves past the third and last card without raising repondues, hence one right out of
  // two answered.
  cliquer("Passer", corps());  // skipped: not counted
  EXPECT_EQ(revision.carte(), nullptr);
  EXPECT_EQ(bilan_revision(revision), "1 sur 2 du premier coup.");
  EXPECT_EQ(trouver("Passer"), nullptr);
  // Starting again rewinds the index and both counts but keeps the three loaded cards.
  cliquer("Recommencer", corps());
  EXPECT_EQ(revision.index, 0u);
  EXPECT_EQ(revision.cartes.size(), 3u);
  EXPECT_EQ(revision.repondues, 0u);
  EXPECT_EQ(revision.premier_coup, 0u);
  cliquer("Journal", corps());
  EXPECT_EQ(action, ActionReviser::Journal);
  cliquer("Fermer", corps());
  EXPECT_EQ(action, ActionReviser::Fermer);
}

// With no card loaded, corps() passes a null card to the screen, which must still draw.
TEST_F(CadresRevision, SansCarteSeulementJournalEtFermer) {
  cadre(corps());
  cadre(corps());
  EXPECT_EQ(trouver("Passer"), nullptr);
  EXPECT_EQ(trouver("Recommencer"), nullptr);
  EXPECT_NE(trouver("Journal"), nullptr);
  EXPECT_NE(trouver("Fermer"), nullptr);
}

}  // namespace
}  // namespace vartel::ecrans
