#include "demarrage/lire_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vartel/base/erreur_systeme.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/png.h"
#include "vartel/ocr/facade.h"
#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

int executer_lire_image(const std::string& chemin_png) {
  // Before any thread: the reading's threads all get short slices.
  plateforme::demander_tranches_courtes();
  // The header's size, so that the detection plan is made while the image is decoded; a file
  // whose header lies only costs a plan, and its decoding says what is wrong with it.
  std::optional<ocr::TaillePage> page;
  if (auto t = lire_taille_png(chemin_png)) page = ocr::TaillePage{t->largeur, t->hauteur};
  ocr::commencer_chargement_moteur(page);
  auto texte = ocr::lire_texte_png(chemin_png);
  if (!texte.ok()) {
    signaler(texte.erreur());
    return 1;
  }
  // A text that could not be written is lost: that is a failure, not a success.
  if (std::fprintf(stdout, "%s\n", texte->c_str()) < 0 || std::fflush(stdout) != 0) {
    signaler("sortie standard", texte_errno(errno));
    return 1;
  }
  return 0;
}

}  // namespace vartel::coquille
