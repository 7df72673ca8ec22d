#pragma once
// The weekly review: the session record (the week's cards, the answer to the current
// card, two counters), its decisions as plain functions, and the view's body and footer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/core/journal.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

// ---- the session

struct Revision {
  std::vector<core::EntreePhrase> cartes;
  std::optional<std::string> reponse;  // none while the current card is unanswered
  size_t index = 0;                    // the number of cards once the session is over
  unsigned premier_coup = 0;           // cards whose first answer was right
  unsigned repondues = 0;              // answered cards; skipped ones do not count

  // Replaces the cards and starts again from the first, counters at zero.
  void charger_cartes(std::vector<core::EntreePhrase> nouvelles);
  // The current card; none after the last.
  const core::EntreePhrase* carte() const { return index < cartes.size() ? &cartes[index] : nullptr; }
  // trim_word of the current card's `after`; empty without a current card.
  std::string bonne_forme() const;
};

// ---- decisions

// "d’aujourd’hui", "d’hier", "d’il y a 3 jours": UTC days between the two journal dates
// (a date ahead of now, or not a number, is today).
std::string age_faute(double maintenant, double date_carte);
// "Bonne réponse." or "C’était « ses ».", once the current card is answered; else empty.
std::string verdict(const Revision& r);
// The end screen's line.
std::string bilan_revision(const Revision& r);
// Only the first answer to a card counts; then the validate key moves on once answered.
void noter_reponse(Revision& r, std::optional<std::string> choix, bool valider);
// "Passer" and "Suivante": the card is left, a skipped one uncounted.
void carte_suivante(Revision& r);

// ---- drawing

// The body; `choix` receives the option clicked in this frame.
void ecran_reviser(const Palette& palette, const core::EntreePhrase* carte, const Revision& r, double maintenant,
                   std::optional<std::string>& choix);

// The footer: "Passer"/"Suivante" or "Recommencer" act on the session; the other two
// are for the window.
enum class ActionReviser { Aucune, Journal, Fermer };
ActionReviser boutons_reviser(Revision& r, const Palette& palette);

}  // namespace vartel::ecrans
