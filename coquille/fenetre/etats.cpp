/*
 * Builds the empty state of a view, then answers what the window asks of the state in place:
 * whether to refuse the keyboard, which title to show and how large to be. The current settings
 * supply the starting tone of a rephrase and the shortcut named by the tour.
 */
#include "fenetre/etats.h"

#include <algorithm>
#include <cstdio>

#include "donnees/donnees.h"
#include "donnees/reglages.h"
#include "gestes/raccourcis.h"
#include "vartel/core/regles.h"

namespace vartel::coquille {

EtatEcran EtatEcran::nouveau(Vue vue) {
  switch (vue) {
    case Vue::corriger: return {EtatCorriger{}};
    case Vue::traduire: return {EtatTraduire{}};
    case Vue::reformuler: {
      EtatReformuler e;
      // A stored tone that does not parse gives Shorter.
      e.ton = core::parse_tone(reglages_actuels().ton).value_or(core::Tone::Shorter);
      return {std::move(e)};
    }
    case Vue::image: return {EtatImage{}};
    case Vue::question: return {EtatQuestion{}};
    case Vue::journal: return {EtatJournal{}};
    case Vue::reviser: return {Revision{}};
    case Vue::reglages: return {EtatReglages{}};
    case Vue::compte: return {EtatCompte{}};
    case Vue::accueil: return {EtatAccueil{}};
    case Vue::visite: return {Visite::nouvelle(texte_raccourci(raccourci_geste(Geste::corriger, reglages_actuels().raccourcis)))};
  }
  return {EtatCorriger{}};
}

// Only while the request runs: once its answer is in, the panel takes the keyboard when
// clicked, so its keys work and nothing typed goes to the source by mistake.
bool EtatEcran::sans_clavier() const {
  // The flag is not enough: after a normal answer the tick drops the receiver but leaves en_cours
  // set.
  if (auto c = si<EtatCorriger>()) return c->en_cours && c->recepteur;
  if (auto t = si<EtatTraduire>()) return t->depuis_capture && t->en_cours && t->recepteur;
  if (auto r = si<EtatReformuler>()) return r->depuis_capture && r->en_cours && r->recepteur;
  return false;
}

std::string_view titre_ecran(const EtatEcran& etat) { return titre_vue(etat.vue()); }

plateforme::Point taille_fenetre(const EtatEcran& etat, Vue vue) {
  auto taille = taille_vue(vue);
  // The bubble's height can only shrink the view: in a view 400 high, 150 gives 200, 300 stays and
  // 500 gives 400.
  if (auto v = etat.si<Visite>(); v && v->hauteur_bulle) taille.y = std::clamp(*v->hauteur_bulle, 200.0f, taille.y);
  return taille;
}

}  // namespace vartel::coquille
