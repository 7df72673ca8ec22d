#pragma once
// Drawing the view on screen once per frame: its body, its footer row, and the actions its
// buttons and the panel keys ask for (start a request, paste back, copy, go back, hide).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fenetre/etats.h"
#include "vartel/ecrans/theme.h"
#include "vartel/plateforme/raccourcis_globaux.h"

namespace vartel::coquille {

// What the footers reach outside the view: the paste-back and the clipboard.
struct ServicesEcran {
  // The status text of a paste-back into the captured window.
  std::function<std::string(const std::optional<FenetreCapturee>&, std::string_view)> remplacer;
  // True when the copy worked; otherwise the status holds why.
  std::function<bool(std::string& statut, std::string_view texte)> copier;
  std::function<void(EtatImage&, ContexteFenetre&)> capturer_zone;
  std::function<void(EtatImage&, ContexteFenetre&)> lire_presse_papiers;
  // The traced zone to the OCR worker; none: the embedded engine.
  std::function<void(EtatImage&, ContexteFenetre&, ImageRgba)> lancer_ocr;
};

// The frame's panel keys: the validate key and the fixed start key (Ctrl+Enter).
struct TouchesCadre {
  bool valider = false;
  bool demarrer = false;
  bool entree_libre = false;  // Enter while no widget holds the keyboard
  bool echap = false;  // Escape, which leaves the zone overlay
  bool fermer = false;                     // the close key, outside a key capture
  bool entree = false;                     // Enter, whatever the modifiers
  std::optional<plateforme::Raccourci> pression;  // the first press, for the key captures
};

// Draws the five gesture views, the journal, the review, the settings and the tour;
// returns false for a view drawn elsewhere.
bool dessiner_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                    const TouchesCadre& touches, const ServicesEcran& services);

}  // namespace vartel::coquille
