#pragma once
// The screen-zone capture: the window hides, the desktop is copied once the deadline has
// passed, the user drags a rectangle over the copy, and the cut-out goes to the text
// recognition.
#include <optional>

#include "fenetre/etats.h"

namespace vartel::coquille {

// Hides the window and arms the 350 ms deadline of the screenshot.
void commencer_capture_zone(EtatImage& e, ContexteFenetre& fenetre);
// Back to no capture; the window leaves the overlay and gets its view size again.
void quitter_zone(EtatImage& e, ContexteFenetre& fenetre);

// The pixels under the rectangle between two points of an overlay of `largeur_points` x
// `hauteur_points` at (gauche, haut), scaled to the image; empty when nothing is left.
ImageRgba recadrer(const ImageRgba& image, plateforme::Point debut, plateforme::Point fin, plateforme::Point origine,
                   plateforme::Point taille);

// The end of a drag: the crop when it is at least 8 x 8 pixels, else none and the view
// says the zone is too small.
std::optional<ImageRgba> zone_choisie(EtatImage& e, ImageRgba recadree);

}  // namespace vartel::coquille
