#pragma once
// Where the window meets the account side: the account and welcome view states, the
// mastery figures and the progress-sharing starts, all owned by the account code.
#include "vartel/compte/enregistrements.h"
#include "vartel/compte/etat_compte.h"
#include "vartel/ecrans/accueil.h"

namespace vartel::coquille {

using compte::EtatCompte;
using compte::Maitrise;
using ecrans::EtatAccueil;

// Starts the catch-up of unsent progress days when one is needed; true when the service
// holds every local day for this account with sharing on.
bool lancer_rattrapage();

// Thread body: uploads the current day's summary.
void envoyer_progression();

}  // namespace vartel::coquille
