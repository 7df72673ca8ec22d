#pragma once
// Where the image view gets its images: the clipboard's image and the traced zone both go to
// the OCR worker, a thread of its own that sends back one text or one failure text.
#include <functional>

#include "fenetre/etats.h"
#include "vartel/plateforme/presse_papiers.h"

namespace vartel::coquille {

// The recognition the worker runs; the embedded engine unless a test gives another.
using LectureImage = std::function<Resultat<std::string>(const ImageRgba&)>;

// Starts a worker on the image; only the newest worker's answer reaches the view.
void lancer_fil_ocr(EtatImage& e, ContexteFenetre& fenetre, ImageRgba image, const LectureImage& lecture = {});

// The worker's body: one message, then a repaint, whatever happens inside.
void fil_ocr(Emetteur<ResultatOcr> envoi, PoigneeRepeindre repeindre, ImageRgba image, LectureImage lecture);

// The clipboard's PNG image to the worker; without a usable one the view says so.
void lire_image_presse_papiers(EtatImage& e, ContexteFenetre& fenetre, plateforme::PressePapiers* presse_papiers,
                               const LectureImage& lecture = {});

// The screenshot taken once the hidden window's deadline has passed: the overlay comes up
// over the whole desktop, or the window comes back with the failure.
void ouvrir_zone(EtatImage& e, ContexteFenetre& fenetre, Resultat<ImageRgba> bureau);

}  // namespace vartel::coquille
