#pragma once
// The account and welcome views in the window: their scroll areas, what their screens reach
// outside (session, clipboard, browser, the desktop's session-start entry), the tour after
// the welcome.
#include "fenetre/dessin_ecran.h"
#include "fenetre/etats.h"
#include "vartel/ecrans/theme.h"

namespace vartel::coquille {

void dessiner_compte(EtatCompte& etat, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                     const ServicesEcran& services);

// `entree_libre`: Enter was pressed this frame while no widget held the keyboard.
void dessiner_accueil(EtatAccueil& etat, ContexteFenetre& fenetre, const ecrans::Palette& palette, bool entree_libre,
                      const ServicesEcran& services);

}  // namespace vartel::coquille
