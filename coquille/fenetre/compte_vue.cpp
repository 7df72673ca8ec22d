#include "compte_vue.h"

#include "etats.h"
#include "vartel/compte/session.h"

namespace vartel::coquille {

void EtatCompte::charger(const PoigneeRepeindre& repeindre) {
  charge_demande = true;
  if (repeindre) repeindre->demander();
}

void EtatCompte::suivre_jeton(const PoigneeRepeindre& repeindre) {
  auto jeton = compte::jeton_acces();
  if (jeton == jeton_charge) return;
  *this = EtatCompte{};
  jeton_charge = std::move(jeton);
  charger(repeindre);
}

void EtatCompte::tic(ContexteFenetre& fenetre) { suivre_jeton(fenetre.repeindre()); }

// Without the account client no sharing can be confirmed; nothing is started.
bool lancer_rattrapage() { return false; }

void envoyer_progression() {}

}  // namespace vartel::coquille
