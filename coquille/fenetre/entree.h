#pragma once
// Opening a view starts its work; the three text gestures start their service task here.
#include <string>

#include "fenetre/etats.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::coquille {

void entrer_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, std::string texte);

void lancer_corriger(EtatCorriger& e, ContexteFenetre& fenetre);
void lancer_traduire(EtatTraduire& e, ContexteFenetre& fenetre);
void lancer_reformuler(EtatReformuler& e, ContexteFenetre& fenetre);
// Sends the typed question with the earlier turns; nothing happens for a blank question or
// while an answer is still expected (the input is then kept).
void envoyer_question(EtatQuestion& e, ContexteFenetre& fenetre);
// The question history as the screen draws it (views into `historique`).
std::vector<ecrans::ElementQuestion> elements_question(const std::vector<Evenement>& historique);

// The channel of the reformulation from the captured window's executable and title.
core::Channel canal_de_fenetre(const std::optional<FenetreCapturee>& capturee);

}  // namespace vartel::coquille
