#pragma once
// The application's door into text recognition: an RGBA image or a PNG file in, plain text or
// a French error text out. The engine is built from the embedded models on first use, once per process.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vartel/base/image_rgba.h"
#include "vartel/ocr/image.h"
#include "vartel/ocr/moteur.h"
#include "vartel/resultat.h"

namespace vartel::ocr {

using vartel::ImageRgba;

// "Image vide." for an empty image, otherwise recognize_rgba.
Resultat<std::string> lire_texte_image(const ImageRgba& image);

// The recognised lines joined with line feeds; empty when nothing was read. When no other
// reading is under way, the working memory goes back to the system at its end.
Resultat<std::string> recognize_rgba(const ImageRgba& image);

// A PNG file read row by row straight into the grey page, without the page in RGBA in
// memory: lire_png's message for a file it cannot read, otherwise as recognize_rgba.
Resultat<std::string> lire_texte_png(const std::string& chemin);

// The process-wide engine, built on the first call; a failed build is final.
Resultat<const OcrEngine*> ocr_engine();

// Starts building that engine on a thread of its own, for a reading about to begin: the
// models load while its image is decoded. The reading waits for the build and gets its
// outcome, as if it had run it. Given the page's size, the same thread then prepares the
// detection plan for it, and the line reading's matrix kernels are made on another.
struct TaillePage {
  std::uint32_t largeur = 0, hauteur = 0;
};
void commencer_chargement_moteur(std::optional<TaillePage> page = std::nullopt);

// Composited over white, then grey: the pixels of to_luma of that composite, without the page
// in RGB in between. The byte count must already match the size.
GrayImage gris_sur_blanc(const ImageRgba& image);

// A cell filled once by its builder, from any thread; the others wait for the outcome.
class CelluleMoteur {
 public:
  using Constructeur = std::function<Resultat<OcrEngine, OcrError>()>;
  explicit CelluleMoteur(Constructeur constructeur) : constructeur_(std::move(constructeur)) {}
  Resultat<const OcrEngine*> obtenir();
  // The engine when it is made already; never makes it.
  const OcrEngine* deja_fait() const { return fait_.load(std::memory_order_acquire) && moteur_ ? &*moteur_ : nullptr; }

 private:
  Constructeur constructeur_;
  std::once_flag une_fois_;
  std::atomic<bool> fait_{false};
  std::optional<OcrEngine> moteur_;
  std::string echec_;
};

// The recognition proper against a given engine source (the process cell in the application).
Resultat<std::string> recognize_rgba_avec(const ImageRgba& image, CelluleMoteur& cellule);

}  // namespace vartel::ocr
