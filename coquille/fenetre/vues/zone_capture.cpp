/*
 * Prepares and ends a zone capture and cuts the chosen rectangle out of the desktop copy. The
 * progress lives in `e.capture`, which is set to a waiting deadline at the start and cleared on
 * leaving. The cropping touches no state: it converts points to pixels one axis at a time and
 * returns an empty image when nothing is left, which the size check then refuses like any other
 * small zone.
 */
#include "fenetre/vues/zone_capture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vartel::coquille {

namespace {

// Written as `!(v > 0)` so that NaN also gives 0. Large values are capped first, since converting
// a double out of range is undefined; the rest is truncated.
uint32_t en_pixels(double v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// Compares by subtraction, because `a + b` could wrap before being tested.
uint32_t somme_saturee(uint32_t a, uint32_t b) {
  return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max() : a + b;
}

// One axis: [debut, fin) in pixels, from two coordinates in points.
std::pair<uint32_t, uint32_t> axe(float a, float b, float origine, float taille, uint32_t pixels) {
  // For 3840 pixels over 1920 points the scale is 2: from origin 0, a drag from 300 to 100 gives
  // [200, 600). The drag's direction doesn't matter, and the end never passes the image's edge.
  double echelle = static_cast<double>(pixels) / taille;
  float petit = std::min(a, b), grand = std::max(a, b);
  uint32_t debut = en_pixels(echelle * (petit - origine));
  uint32_t fin = std::min(pixels, somme_saturee(debut, en_pixels(echelle * (grand - petit))));
  return {debut, fin};
}

}  // namespace

void commencer_capture_zone(EtatImage& e, ContexteFenetre& fenetre) {
  e.erreur.reset();
  e.image_trop_grande = false;
  fenetre.montrer(false);
  if (fenetre.ctx) {
    // Asks for a frame at the deadline, so the wait ends even if no input arrives.
    fenetre.ctx->repeindre_dans(std::chrono::milliseconds(350));
  }
  e.capture = zone::Attente{std::chrono::steady_clock::now() + std::chrono::milliseconds(350)};
}

void quitter_zone(EtatImage& e, ContexteFenetre& fenetre) {
  // The texture is released before `e.capture` is overwritten, as its handle is held there.
  if (auto s = std::get_if<zone::Selection>(&e.capture); s && s->texture && fenetre.ctx)
    fenetre.ctx->liberer_texture(s->texture);
  e.capture = zone::Aucune{};
  if (fenetre.ctx) {
    fenetre.ctx->plein_ecran(false);
    fenetre.ctx->decorations(false);
  }
  fenetre.redimensionner = true;
  // Out of the overlay the view comes back like any other, not where the overlay was.
  fenetre.reafficher = true;
}

ImageRgba recadrer(const ImageRgba& image, plateforme::Point debut, plateforme::Point fin, plateforme::Point origine,
                   plateforme::Point taille) {
  ImageRgba sortie;
  // Also keeps `axe` from dividing by zero.
  if (taille.x <= 0 || taille.y <= 0) return sortie;
  auto [gauche, droite] = axe(debut.x, fin.x, origine.x, taille.x, image.largeur);
  if (gauche >= droite) return sortie;
  auto [haut, bas] = axe(debut.y, fin.y, origine.y, taille.y, image.hauteur);
  if (haut >= bas) return sortie;
  sortie.largeur = droite - gauche;
  sortie.hauteur = bas - haut;
  sortie.pixels.reserve(static_cast<size_t>(sortie.largeur) * sortie.hauteur * 4);
  for (uint32_t y = haut; y < bas; ++y) {
    // Four bytes per pixel: in an image 100 wide, row 2 from column 10 starts at byte (200 + 10) *
    // 4 = 840. The cast comes first so that the product isn't computed in 32 bits.
    auto ligne = image.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * image.largeur + gauche) * 4;
    sortie.pixels.insert(sortie.pixels.end(), ligne, ligne + static_cast<std::ptrdiff_t>(sortie.largeur) * 4);
  }
  return sortie;
}

std::optional<ImageRgba> zone_choisie(EtatImage& e, ImageRgba recadree) {
  // Both sides must reach 8: 8 x 8 passes, 200 x 7 doesn't.
  if (recadree.largeur >= 8 && recadree.hauteur >= 8) return recadree;
  e.sans_image = true;
  e.erreur = "Zone trop petite : trace un rectangle autour du texte.";
  return std::nullopt;
}

}  // namespace vartel::coquille
