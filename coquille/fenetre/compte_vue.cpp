#include "compte_vue.h"

#include "etats.h"
#include "vartel/compte/progression.h"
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

bool lancer_rattrapage() { return compte::lancer_rattrapage(); }

// The spacing and the sharing setting were checked by the caller.
void envoyer_progression() { compte::envoyer_progression(); }

}  // namespace vartel::coquille
