#pragma once
// The review view in the window: its body from the session, the answer recorded after it,
// then its footer.
#include "fenetre/dessin_ecran.h"

namespace vartel::coquille {

void dessiner_revision(Revision& r, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                       const TouchesCadre& touches);

}  // namespace vartel::coquille
