#include "vartel/ocr/facade.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <new>
#include <optional>

#include "vartel/base/fils.h"
#include "vartel/base/png.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/image.h"
#include "vartel/ocr/modeles.h"
#include "vartel/onnx/modele.h"

namespace vartel::ocr {

namespace {

// Width × height × 4 against the byte count, without overflowing on huge sizes.
bool taille_coherente(const ImageRgba& image) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(image.largeur) * image.hauteur;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4) return false;
  return pixels * 4 == image.pixels.size();
}

CelluleMoteur& cellule_processus() {
  static CelluleMoteur cellule([] {
    auto e = OcrEngine::nouveau(modele_detection(), modele_reconnaissance(), dictionnaire_integre(), true);
    if (e.ok()) e->detection_par_lecture = true;  // its plans are dropped after each reading
    return e;
  });
  return cellule;
}

}  // namespace

Resultat<const OcrEngine*> CelluleMoteur::obtenir() {
  std::call_once(une_fois_, [this] {
    auto r = constructeur_();
    if (r.ok()) {
      moteur_.emplace(std::move(*r));
    } else {
      echec_ = "modeles OCR illisibles : " + r.erreur().affichage();
    }
    fait_.store(true, std::memory_order_release);
  });
  if (!moteur_) return echec(echec_);
  return &*moteur_;
}

Resultat<const OcrEngine*> ocr_engine() { return cellule_processus().obtenir(); }

void commencer_chargement_moteur(std::optional<TaillePage> page) {
  // Each on a thread of its own, so that on a busy machine each gets its share of a core
  // while the image is decoded; what fails here is done again, and reported, by the reading.
  lancer_fil("chargement du moteur OCR", [page] {
    auto moteur = cellule_processus().obtenir();
    // Deskewing keeps the page's size: the detection plan depends on nothing else. Its
    // weights laid out, what they were made from leaves the resident memory before the run's
    // memory comes in.
    if (moteur.ok() && page && page->largeur > 0 && page->hauteur > 0) {
      const FormeEntree forme = detection_shape(detection_size(page->largeur, page->hauteur));
      if ((*moteur)->detection.preparer_plan(forme).ok()) {
        onnx::oublier_poids_sources();
        rendre_pages_des_modeles();
      }
      (void)(*moteur)->detection.preparer(forme);
    }
  });
}

namespace {

void gris_sur_blanc_ligne(const std::uint8_t* p, std::size_t largeur, std::uint8_t* g) {
  for (std::size_t x = 0; x < largeur; ++x, p += 4) {
    const unsigned a = p[3];
    unsigned c[3];
    for (int k = 0; k < 3; ++k) c[k] = ((255 - a) * 255 + p[k] * a) / 255;
    g[x] = static_cast<std::uint8_t>(luma(c[0], c[1], c[2]));
  }
}

Resultat<std::string> reconnaitre_gris(const GrayImage& gris, CelluleMoteur& cellule) {
  const OcrOptions options = OcrOptions::par_defaut();
  auto moteur = cellule.obtenir();
  VARTEL_PROPAGER(moteur);
  auto sortie = (*moteur)->recognize_gray(gris, options);
  if (!sortie.ok()) return echec("reconnaissance impossible : " + sortie.erreur().affichage());
  return sortie->text();
}

// Nothing thrown leaves the module: an image too large for memory is an error like any other.
// The size is read when the error is written: a file gives it only once its header is read.
template <class F>
Resultat<std::string> sans_exception(const std::uint32_t& largeur, const std::uint32_t& hauteur, F&& lire) {
  try {
    return lire();
  } catch (const std::bad_alloc&) {
    return echec("reconnaissance impossible : memoire insuffisante pour une image de " + std::to_string(largeur) +
                 "x" + std::to_string(hauteur));
  } catch (const std::exception& e) {
    return echec(std::string("reconnaissance impossible : ") + e.what());
  }
}

// Readings under way in the running program. The last one to end gives the runner's working
// memory, its plans and the models' pages back: the next reading may be minutes away, and
// tens of megabytes would stay resident until then.
class LectureEnCours {
 public:
  LectureEnCours() { ++en_cours_; }
  ~LectureEnCours() {
    if (--en_cours_ != 0) return;
    if (const OcrEngine* moteur = cellule_processus().deja_fait()) {
      moteur->detection.oublier_plans();
      moteur->recognition.oublier_plans();
    }
    onnx::rendre_memoire_de_calcul();
    rendre_pages_des_modeles();
  }
  LectureEnCours(const LectureEnCours&) = delete;
  LectureEnCours& operator=(const LectureEnCours&) = delete;

 private:
  static inline std::atomic<int> en_cours_{0};
};

}  // namespace

GrayImage gris_sur_blanc(const ImageRgba& image) {
  const std::size_t n = image.pixels.size() / 4;
  GrayImage gris{image.largeur, image.hauteur, std::vector<std::uint8_t>(n)};
  const std::size_t l = image.largeur;
  const auto lignes = static_cast<std::uint32_t>(l ? std::min<std::size_t>(image.hauteur, n / l) : 0);
#pragma omp parallel for schedule(dynamic, 16) num_threads(fils_pour_pixels(n))
  for (std::uint32_t y = 0; y < lignes; ++y)
    gris_sur_blanc_ligne(image.pixels.data() + y * l * 4, l, gris.pixels.data() + y * l);
  return gris;
}

Resultat<std::string> recognize_rgba_avec(const ImageRgba& image, CelluleMoteur& cellule) {
  if (!taille_coherente(image)) {
    return echec("image incoherente : " + std::to_string(image.pixels.size()) + " octets pour " +
                 std::to_string(image.largeur) + "x" + std::to_string(image.hauteur) + " RGBA");
  }
  if (image.largeur == 0 || image.hauteur == 0) return std::string{};
  return reconnaitre_gris(gris_sur_blanc(image), cellule);
}

Resultat<std::string> recognize_rgba(const ImageRgba& image) {
  const LectureEnCours lecture;
  return sans_exception(image.largeur, image.hauteur, [&] { return recognize_rgba_avec(image, cellule_processus()); });
}

Resultat<std::string> lire_texte_png(const std::string& chemin) {
  GrayImage gris;
  return sans_exception(gris.width, gris.height, [&]() -> Resultat<std::string> {
    std::optional<Resultat<void>> lu;
    std::exception_ptr exception;
    auto decoder = [&] {
      try {
        lu.emplace(lire_png_par_lignes(
            chemin,
            [&](std::uint32_t largeur, std::uint32_t hauteur) {
              gris.width = largeur;
              gris.height = hauteur;
              gris.pixels.assign(static_cast<std::size_t>(largeur) * hauteur, 0);
            },
            [&](std::uint32_t y, const std::uint8_t* rgba) {
              gris_sur_blanc_ligne(rgba, gris.width, gris.pixels.data() + static_cast<std::size_t>(y) * gris.width);
            }));
      } catch (...) {
        exception = std::current_exception();
      }
    };
    // The file is decoded on another thread while this one starts the workers that its
    // deskewing and detection run on: the decoding is serial, and would otherwise be followed
    // by milliseconds of thread starts. A few lines' image (by its header) needs no workers:
    // its passes stay on one thread. Without a thread it is decoded here, and the workers
    // start later.
    const auto taille = lire_taille_png(chemin);
    const bool avec_fils =
        !taille || fils_pour_pixels(static_cast<std::uint64_t>(taille->largeur) * taille->hauteur) > 1;
    FilsJoints decodeur;
    if (avec_fils && decodeur.lancer(decoder)) {
      onnx::preparer_fils_independants();
      decodeur.joindre();
    } else {
      decoder();
    }
    if (exception) std::rethrow_exception(exception);
    VARTEL_PROPAGER(*lu);
    return reconnaitre_gris(gris, cellule_processus());
  });
}

Resultat<std::string> lire_texte_image(const ImageRgba& image) {
  if (image.largeur == 0 || image.hauteur == 0 || image.pixels.empty()) return echec(std::string("Image vide."));
  return recognize_rgba(image);
}

}  // namespace vartel::ocr
