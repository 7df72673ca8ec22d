#pragma once
// The full-screen overlay of the zone capture: the desktop copy under a dark veil, the
// rectangle being traced, and what its end or Escape decides.
#include <optional>

#include "fenetre/ecran.h"
#include "fenetre/etats.h"

namespace vartel::coquille {

// What the overlay's frame saw of the pointer and the keyboard.
struct GesteZone {
  bool echap = false;
  std::optional<plateforme::Point> appui;     // the press that started a drag in this frame
  bool glisse = false;                        // a drag goes on (its first and last frames included)
  bool relache = false;                       // the drag ended in this frame
  std::optional<plateforme::Point> pointeur;  // where the pointer is, when known
};

// The drag's points: `debut` at the press, `fin` following the pointer.
void noter_points(zone::Selection& selection, const GesteZone& geste);

// Escape leaves and falls back to the clipboard's image; the end of a drag crops the copy
// (the overlay covers `taille` points at `origine`), leaves, and reads the zone when it is
// large enough. Escape wins over a release of the same frame.
void conclure_zone(EtatImage& e, ContexteFenetre& fenetre, const GesteZone& geste, plateforme::Point origine,
                   plateforme::Point taille, const ServicesEcran& services);

// Draws the overlay over the current toolkit window and runs the two functions above.
void dessiner_zone(EtatImage& e, ContexteFenetre& fenetre, bool echap, const ServicesEcran& services);

}  // namespace vartel::coquille
