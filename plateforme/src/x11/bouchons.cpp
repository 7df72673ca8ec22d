// Factories of the facilities whose X11 code is still to come.
#include "vartel/plateforme/capture_bureau.h"
#include "vartel/plateforme/clavier.h"
#include "vartel/plateforme/fenetres.h"
#include "vartel/plateforme/presse_papiers.h"
#include "vartel/plateforme/raccourcis_globaux.h"
#include "vartel/plateforme/selection_primaire.h"

namespace vartel::plateforme {

namespace {
// The factory below returns a plain pointer with no room for an error, so the failure is carried
// by an object whose capture always fails.
class CaptureAbsente final : public CaptureBureau {
 public:
  Resultat<ImageRgba> capturer() override { return echec(std::string("bureau inaccessible")); }
};
}  // namespace

// Both parameters stay unnamed because nothing is registered or kept; the caller gets an error
// instead of an object.
Resultat<std::unique_ptr<RaccourcisGlobaux>> creer_raccourcis_globaux(Emetteur<PressionRaccourci>, PoigneeRepeindre) {
  return echec(std::string("not available yet"));
}
Resultat<std::unique_ptr<Clavier>> creer_clavier() { return echec(std::string("clavier indisponible")); }
Resultat<std::unique_ptr<PressePapiers>> creer_presse_papiers() { return echec(std::string("presse-papiers indisponible")); }
Resultat<std::unique_ptr<SelectionPrimaire>> creer_selection_primaire() { return echec(std::string("sélection indisponible")); }
Resultat<std::unique_ptr<Fenetres>> creer_fenetres() { return echec(std::string("fenêtres indisponibles")); }
// Never null: callers learn that the desktop is out of reach only when they call capturer().
std::unique_ptr<CaptureBureau> creer_capture_bureau() { return std::make_unique<CaptureAbsente>(); }

}  // namespace vartel::plateforme
