/*
 * Turns a clipboard PNG or a cropped screenshot into one background reading, and puts the window
 * over the desktop for the tracing. Both image sources end in lancer_fil_ocr, which clears the
 * previous outcome and gives the worker its own image. The worker's answer comes back through the
 * channel in e.recepteur_ocr, so the worker never touches the view's state.
 */
#include "fenetre/vues/sources_image.h"

#include <limits>
#include <system_error>
#include <thread>

#include "vartel/base/fils.h"
#include "vartel/base/png.h"
#include "vartel/ocr/facade.h"
#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

void fil_ocr(Emetteur<ResultatOcr> envoi, PoigneeRepeindre repeindre, ImageRgba image, LectureImage lecture) {
  // This default is the answer sent when something other than a std::exception is thrown.
  ResultatOcr resultat = echec(std::string("Erreur interne de Vartel."));
  try {
    // This thread's and those it starts: the reading's.
    plateforme::demander_tranches_courtes();
    resultat = lecture ? lecture(image) : ocr::lire_texte_image(image);
  } catch (const std::exception& ex) {
    resultat = echec(std::string("Erreur interne de Vartel : ") + ex.what());
  } catch (...) {
  }
  try {
    // The answer is sent before the repaint request, so the frame it wakes can find it.
    envoi.envoyer(std::move(resultat));  // dropped when the view has moved on
    if (repeindre) repeindre->demander();
  } catch (...) {
  }
}

void lancer_fil_ocr(EtatImage& e, ContexteFenetre& fenetre, ImageRgba image, const LectureImage& lecture) {
  e.sans_image = false;
  e.image_trop_grande = false;
  e.erreur.reset();
  e.texte_lu.clear();
  e.resultat.clear();
  auto [envoi, recepteur] = canal<ResultatOcr>();
  const bool lance = lancer_fil("lecture d'image", [envoi = std::move(envoi), repeindre = fenetre.repeindre(),
                                                    image = std::move(image), lecture]() mutable {
    fil_ocr(std::move(envoi), std::move(repeindre), std::move(image), lecture);
  });
  if (!lance) {
    e.recepteur_ocr.reset();
    e.erreur = "Lecture impossible : le système refuse un nouveau fil de travail.";
    return;
  }
  // Replacing the receiver cuts off an earlier worker, whose late answer then has nowhere to go.
  e.recepteur_ocr.emplace(std::move(recepteur));
}

void lire_image_presse_papiers(EtatImage& e, ContexteFenetre& fenetre, plateforme::PressePapiers* presse_papiers,
                               const LectureImage& lecture) {
  if (!presse_papiers) {
    e.sans_image = true;
    return;
  }
  auto png = presse_papiers->lire_image_png();
  if (!png.ok() || !*png) {
    e.sans_image = true;
    return;
  }
  // Set by the decoder, this flag tells an oversized image from an unreadable one.
  bool trop_grande = false;
  auto image = lire_png_memoire(**png, &trop_grande);
  if (!image.ok() || image->largeur == 0 || image->hauteur == 0) {
    e.sans_image = true;
    e.image_trop_grande = trop_grande;
    return;
  }
  lancer_fil_ocr(e, fenetre, std::move(*image), lecture);
}

void ouvrir_zone(EtatImage& e, ContexteFenetre& fenetre, Resultat<ImageRgba> bureau) {
  auto* c = fenetre.ctx;
  if (!bureau.ok()) {
    e.capture = zone::Aucune{};
    e.erreur = "Capture impossible : " + bureau.erreur();
    fenetre.montrer(true);
    return;
  }
  // The dimensions are read here because the next line moves the image away.
  const float largeur = static_cast<float>(bureau->largeur), hauteur = static_cast<float>(bureau->hauteur);
  e.capture = zone::Selection{std::move(*bureau), 0, std::nullopt, std::nullopt};
  if (!c) return;
  // The image is in pixels, the window in points: 3840 pixels at a scale of 1.5 give 2560 points.
  // Placement comes before showing, so the window appears already in position.
  const float echelle = c->pixels_par_point();
  c->position({0, 0});
  c->taille({largeur / echelle, hauteur / echelle});
  c->plein_ecran(true);
  fenetre.montrer(true);
  c->focus();
}

}  // namespace vartel::coquille
