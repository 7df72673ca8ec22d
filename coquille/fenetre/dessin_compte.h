#pragma once
// The account and welcome views in the window: their scroll areas, what their screens reach
// outside (session, clipboard, browser, the desktop's session-start entry), the tour after
// the welcome.
#include <filesystem>
#include <functional>

#include "fenetre/dessin_ecran.h"
#include "fenetre/etats.h"
#include "vartel/ecrans/accueil.h"
#include "vartel/ecrans/theme.h"
#include "vartel/maj/erreurs.h"
#include "vartel/plateforme/entrees_bureau.h"

namespace vartel::coquille {

void dessiner_compte(EtatCompte& etat, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                     const ServicesEcran& services);

// What "Commencer" writes: the session-start entry in `bureau` (the launcher under the folder
// `racine` finds) and "accueil-fait" in the data folder.
void brancher_fichiers_accueil(ecrans::ServicesAccueil& s, plateforme::EntreesBureau& bureau,
                               std::function<Resultat<std::filesystem::path, maj::ErreurInstallation>()> racine);

// `entree_libre`: Enter was pressed this frame while no widget held the keyboard.
void dessiner_accueil(EtatAccueil& etat, ContexteFenetre& fenetre, const ecrans::Palette& palette, bool entree_libre,
                      const ServicesEcran& services);

}  // namespace vartel::coquille
