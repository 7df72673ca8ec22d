#pragma once
// What the window needs of the account side: the account and welcome view states and the
// mastery figures. The account code fills in their work; the loop only calls these names.
#include <optional>
#include <string>

#include "vartel/base/repeindre.h"
#include "vartel/compte/enregistrements.h"

namespace vartel::coquille {

struct ContexteFenetre;

// The account's rule-mastery figures.
using compte::Maitrise;

struct EtatCompte {
  std::optional<std::string> jeton_charge;  // the token the screen was loaded for
  bool charge_demande = false;

  // Starts loading the account for the current token.
  void charger(const PoigneeRepeindre& repeindre);
  // Reloads when the access token changed since the last load.
  void suivre_jeton(const PoigneeRepeindre& repeindre);
  // The per-frame work: token follow-up and the pending action's one message.
  void tic(ContexteFenetre& fenetre);
};

struct EtatAccueil {
  std::string invitation_collee;
  bool consentement = false;
};

// Starts the catch-up of unsent progress days when one is needed; true when the service
// holds every local day for this account with sharing on.
bool lancer_rattrapage();

// Thread body: uploads the current day's summary.
void envoyer_progression();

}  // namespace vartel::coquille
