#pragma once
// The guided tour in the window: the step's view drawn live inside a highlight, the bubble
// below it (or alone, centred, for the last step), and what the welcome screen does when
// it ends.
#include "fenetre/dessin_ecran.h"

namespace vartel::coquille {

void dessiner_visite(Visite& v, ContexteFenetre& fenetre, const ecrans::Palette& palette, const TouchesCadre& touches,
                     const ServicesEcran& services);

// After the welcome screen: the tour when "visite-vue" is missing, else the window hides
// (also when there is no data folder).
void visite_a_faire(ContexteFenetre& fenetre);

}  // namespace vartel::coquille
