#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vartel/base/image_rgba.h"
#include "vartel/resultat.h"

namespace vartel {

// Decoded and widened to 8-bit RGBA. Palette images are refused; 1, 2 and 4-bit grey and
// 16-bit samples are scaled to 8 bits; interlaced images are read whole.
Resultat<ImageRgba> lire_png(const std::string& chemin);
// The same file handed over row by row, in order, without the whole frame in memory: `debut`
// gets the size, then `ligne` each row of `largeur` RGBA pixels, valid during the call (an
// interlaced file is decoded whole first). Same checks and messages as lire_png; rows
// handed over before a failure are to be dropped.
Resultat<void> lire_png_par_lignes(const std::string& chemin,
                                   const std::function<void(std::uint32_t largeur, std::uint32_t hauteur)>& debut,
                                   const std::function<void(std::uint32_t y, const std::uint8_t* rgba)>& ligne);
// Width and height from the file's header alone, without decoding it; none when the file
// does not start like a PNG.
struct TaillePng {
  std::uint32_t largeur = 0, hauteur = 0;
};
std::optional<TaillePng> lire_taille_png(const std::string& chemin);
// The same from bytes in memory (a clipboard image), palette images included; `trop_grande`,
// when given, tells an image refused because its frame is past the decoder's memory limit.
Resultat<ImageRgba> lire_png_memoire(const std::vector<std::uint8_t>& octets, bool* trop_grande = nullptr);

// Writes 8-bit RGBA with the encoder's default settings, creating or truncating the file.
// The error is the system's text or the encoder's, without the path.
Resultat<void> ecrire_png(const std::string& chemin, const ImageRgba& image);
// The same file's bytes, in memory.
Resultat<std::string> encoder_png(const ImageRgba& image);

}  // namespace vartel
