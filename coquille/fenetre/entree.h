#pragma once
// Opening a view starts its work; the three text gestures start their service task here.
#include <string>

#include "etats.h"

namespace vartel::coquille {

void entrer_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, std::string texte);

void lancer_corriger(EtatCorriger& e, ContexteFenetre& fenetre);
void lancer_traduire(EtatTraduire& e, ContexteFenetre& fenetre);
void lancer_reformuler(EtatReformuler& e, ContexteFenetre& fenetre);

// The channel of the reformulation from the captured window's executable and title.
core::Channel canal_de_fenetre(const std::optional<FenetreCapturee>& capturee);

}  // namespace vartel::coquille
