/*
 * Opens each desktop facility independently, so that one failure leaves the others usable.
 */
#include "gestes/bureau.h"

namespace vartel::coquille {

namespace {
// Turns a failure into a null pointer plus a line in `erreurs` starting with the facility's name.
template <class T>
std::unique_ptr<T> prendre(Resultat<std::unique_ptr<T>> r, const char* nom, std::vector<std::string>& erreurs) {
  if (r.ok()) return std::move(r).valeur();
  erreurs.push_back(std::string(nom) + " : " + r.erreur());
  return nullptr;
}
}  // namespace

FacilitesBureau ouvrir_facilites_bureau() {
  FacilitesBureau f;
  f.fenetres = prendre(plateforme::creer_fenetres(), "fenêtres", f.erreurs);
  f.clavier = prendre(plateforme::creer_clavier(), "clavier", f.erreurs);
  f.presse_papiers = prendre(plateforme::creer_presse_papiers(), "presse-papiers", f.erreurs);
  f.primaire = prendre(plateforme::creer_selection_primaire(), "sélection", f.erreurs);
  // These two don't go through `prendre`, so they add no line to `erreurs`.
  f.capture = plateforme::creer_capture_bureau();
  f.notifications = plateforme::creer_notifications();
  return f;
}

}  // namespace vartel::coquille
