#include "fenetre/compte_vue.h"

#include "vartel/compte/progression.h"

namespace vartel::coquille {

bool lancer_rattrapage() { return compte::lancer_rattrapage(); }

// The spacing and the sharing setting were checked by the caller.
void envoyer_progression() { compte::envoyer_progression(); }

}  // namespace vartel::coquille
