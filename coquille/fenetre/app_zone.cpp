// The App's tray steps: what the chosen menu items ask of the window.
#include "fenetre/app.h"
#include "vartel/base/fils.h"
#include "vartel/maj/etat_maj.h"

namespace vartel::coquille {

// Without a tray there is nothing to serve; otherwise the chosen items are carried out in the
// order servir_zone returns them.
void App::suivre_zone() {
  if (!zone_) return;
  for (auto [action, valeur] : servir_zone(*zone_, services_.zone)) executer_action_menu(action, valeur);
}

// The meaning of `valeur` depends on the action: a Geste number for Geste, a Vue number for Vue,
// unread for the others. Only Geste asks lancer() to read the selection first.
void App::executer_action_menu(ActionMenu action, uint8_t valeur) {
  switch (action) {
    case ActionMenu::Geste:
      lancer(vue_du_geste(static_cast<Geste>(valeur)), true);
      break;
    case ActionMenu::CollerTexte:
      lancer(Vue::corriger, false);
      break;
    case ActionMenu::Vue:
      lancer(static_cast<Vue>(valeur), false);
      break;
    case ActionMenu::MonEspace:
      if (services_.zone.ouvrir_espace) lancer_fil("espace", services_.zone.ouvrir_espace);
      break;
    case ActionMenu::MisesAJour:
      maj::reveiller_maj();
      fenetre_.statut = "Recherche des mises à jour...";
      break;
    case ActionMenu::Quitter:
      // The window pointer may be null, in which case quitting does nothing here.
      if (fenetre_.ctx) fenetre_.ctx->fermer();
      break;
  }
}

}  // namespace vartel::coquille
