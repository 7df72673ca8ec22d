#pragma once
#include <string>

#include "vartel/ocr/facade.h"
#include "vartel/resultat.h"

namespace vartel::coquille {

// Decoded and widened to 8-bit RGBA. Palette images are refused; 1, 2 and 4-bit grey and
// 16-bit samples are scaled to 8 bits; interlaced images are read whole.
Resultat<ocr::ImageRgba> lire_png(const std::string& chemin);

// One-shot `--lire-image`: prints the recognised text of a PNG file; returns the exit code.
int executer_lire_image(const std::string& chemin_png);

}  // namespace vartel::coquille
