#pragma once
// The preview window: every view in turn, light then dark, each read back once the window
// has its size and written as a PNG file into a folder.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "fenetre/ecran.h"
#include "fenetre/etats.h"
#include "vartel/base/image_rgba.h"
#include "vartel/plateforme/fenetre.h"

namespace vartel::coquille {

struct EtapeApercu {
  bool sombre = false;
  Vue vue = Vue::corriger;
};

// Every view light, then every view dark, in view order.
std::vector<EtapeApercu> etapes_apercu();
// "corriger-clair.png" ... "visite-sombre.png".
std::string nom_fichier_apercu(const EtapeApercu& etape);

// Straight RGBA from premultiplied colours; alpha 0 and 255 are left as they are.
void sans_premultiplication(ImageRgba& image);
// Every pixel the same (an empty image counts as uniform).
bool image_uniforme(const ImageRgba& image);

// What the run ends with: the files written so far, or the text of the failure that
// stopped it. Shared between the starter and the preview window.
class BilanApercu {
 public:
  using Valeur = std::variant<uint32_t, std::string>;
  void noter(Valeur v) {
    std::lock_guard garde(mutex_);
    valeur_ = std::move(v);
  }
  Valeur lire() const {
    std::lock_guard garde(mutex_);
    return valeur_;
  }

 private:
  mutable std::mutex mutex_;
  Valeur valeur_ = uint32_t{0};
};

class AppApercu final : public plateforme::ApplicationFenetre {
 public:
  // The window is shown and step 0 prepared; file paths go to `sortie`, warnings through `signaler`.
  AppApercu(std::filesystem::path dossier, std::shared_ptr<BilanApercu> bilan, plateforme::CommandesFenetre& commandes,
            std::ostream& sortie);

  void cadre(plateforme::CommandesFenetre& commandes) override;
  void touche(const plateforme::Touche&) override {}  // the run takes no input
  void capture(uint64_t donnee, ImageRgba image) override;

  size_t index() const { return index_; }
  const EtatEcran& ecran() const { return ecran_; }

 private:
  void etape(plateforme::CommandesFenetre& c);
  void panneau(const ecrans::Palette& p);
  void attendre_taille(plateforme::CommandesFenetre& c);
  void attendre_capture(plateforme::CommandesFenetre& c);
  void demander_capture(plateforme::CommandesFenetre& c);
  void ecrire(plateforme::CommandesFenetre& c, ImageRgba image);
  void noter_echec(plateforme::CommandesFenetre& c, BilanApercu::Valeur bilan);

  EtatEcran ecran_;
  std::filesystem::path dossier_;
  std::vector<EtapeApercu> etapes_;
  ContexteFenetre contexte_;
  size_t index_ = 0;
  uint32_t images_ = 0;
  uint8_t phase_ = 0;  // 0 waiting for the size, 1 waiting for the pixels
  uint32_t attente_capture_ = 0;
  bool fini_ = false;  // the outcome is noted and the window asked to close
  std::shared_ptr<BilanApercu> bilan_;
  std::vector<std::pair<uint64_t, ImageRgba>> captures_;  // delivered since the last frame
  ServicesTic tic_;
  ServicesEcran services_;  // none: the footers copy and paste nothing
  std::ostream& sortie_;
};

}  // namespace vartel::coquille
