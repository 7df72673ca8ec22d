#pragma once
// The view on screen, through its four steps: entering it (which starts its work), its
// per-frame work (the background threads' answers move into its state), its drawing (body,
// footer row and what their buttons and the panel keys ask for), and leaving it (what it
// holds unsaved is kept). Each screen's steps live in its own file of vues/; these calls
// dispatch to them by the state's type.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fenetre/etats.h"
#include "vartel/ecrans/theme.h"
#include "vartel/plateforme/raccourcis_globaux.h"

namespace vartel::coquille {

// What the per-frame work starts or reads outside the view; tests give their own.
struct ServicesTic {
  std::function<std::chrono::steady_clock::time_point()> maintenant = [] { return std::chrono::steady_clock::now(); };
  std::function<void()> envoyer_progression;  // started on a thread of its own
  std::function<bool()> partage_actif;        // the settings' partager_progression
  // The copy of the whole desktop for the zone capture; none: "bureau inaccessible".
  std::function<Resultat<ImageRgba>()> capturer_bureau;
};

// What the footers reach outside the view: the paste-back and the clipboard.
struct ServicesEcran {
  // The status text of a paste-back into the captured window.
  std::function<std::string(const std::optional<FenetreCapturee>&, std::string_view)> remplacer;
  // True when the copy worked; otherwise the status holds why.
  std::function<bool(std::string& statut, std::string_view texte)> copier;
  std::function<void(EtatImage&, ContexteFenetre&)> capturer_zone;
  std::function<void(EtatImage&, ContexteFenetre&)> lire_presse_papiers;
  // The traced zone to the OCR worker; none: the embedded engine.
  std::function<void(EtatImage&, ContexteFenetre&, ImageRgba)> lancer_ocr;
};

// The frame's panel keys: the validate key and the fixed start key (Ctrl+Enter).
struct TouchesCadre {
  bool valider = false;
  bool demarrer = false;
  bool entree_libre = false;  // Enter while no widget holds the keyboard
  bool echap = false;  // Escape, which leaves the zone overlay
  bool fermer = false;                     // the close key, outside a key capture
  bool entree = false;                     // Enter, whatever the modifiers
  std::optional<plateforme::Raccourci> pression;  // the first press, for the key captures
};

// Opening a view starts its work; the three text gestures start their service task with
// `texte` when it is not blank.
void entrer_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, std::string texte);

void tic_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const ServicesTic& services = {});

// Draws the view; returns false for a view drawn elsewhere.
bool dessiner_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                    const TouchesCadre& touches, const ServicesEcran& services);

// A view that goes away (another view opens, the window hides, the program ends) keeps
// what it holds unsaved. Nothing is written when it did not change.
void quitter_ecran(const EtatEcran& ecran);

// A key capture runs in the settings view (also the one inside the tour): the close key
// is then the capture's.
bool capture_en_cours(const EtatEcran& ecran);

}  // namespace vartel::coquille
