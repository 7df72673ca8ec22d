#pragma once
// The settings view in the window: the screen of ecrans/ lent the settings store, the
// shortcut registry's pending changes, the panel keys and the update check; and what is
// kept of the view when it goes away.
#include "fenetre/dessin_ecran.h"

namespace vartel::coquille {

void dessiner_reglages(EtatReglages& e, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                       const TouchesCadre& touches);

// A view that goes away (another view opens, the window hides, the program ends) keeps
// what it holds unsaved: the style examples typed in a settings view, also the one shown
// inside the tour. Nothing is written when they did not change.
void quitter_ecran(const EtatEcran& ecran);

// A key capture runs in the settings view (also the one inside the tour): the close key
// is then the capture's.
bool capture_en_cours(const EtatEcran& ecran);

}  // namespace vartel::coquille
