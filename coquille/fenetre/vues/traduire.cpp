// The translation view: the selection goes to the service toward the chosen language (the
// other one of French and English when the text is already in it), the answer streams in.
#include "donnees/reglages.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/base/fils.h"
#include "vartel/core/langue.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::coquille {

// Starts a translation of `e.texte` only when `vues::commencer` accepts it; on a refusal no thread
// is started.
void lancer_traduire(EtatTraduire& e, ContexteFenetre& fenetre) {
  if (!vues::commencer(e.texte, "Rien à traduire.", e.resultat, e.erreur, e.en_cours, fenetre)) return;
  // The thread gets its own copies of the text, the dictionary and the target, so it reads neither
  // `e` nor the settings while the view goes on changing them. Without a chosen target it
  // translates to English.
  lancer_fil("traduction", [liaison = vues::nouvelle_liaison(e.recepteur, fenetre), texte = e.texte,
                            dictionnaire = reglages_actuels().dictionnaire, cible = e.cible.value_or(core::Lang::En)]() mutable {
    tache_traduire(std::move(liaison), std::move(texte), std::move(dictionnaire), cible, std::nullopt);
  });
}

namespace vues {

void entrer(EtatTraduire& e, ContexteFenetre& fenetre, std::string texte) {
  // The target is taken from the settings again at each entry, even with a blank text; a code that
  // can't be parsed gives English.
  e.cible = core::parse_lang_code(reglages_actuels().cible_traduction).value_or(core::Lang::En);
  if (!blanc(texte)) {
    auto detectee = core::detect_english(texte, false) ? core::Lang::En : core::Lang::Fr;
    // With English as the target and a text detected as English, the target becomes French. The
    // swap changes this view's state only: the saved setting is written solely by the callback in
    // `dessiner`.
    if (detectee == *e.cible) e.cible = detectee == core::Lang::Fr ? core::Lang::En : core::Lang::Fr;
    e.texte = std::move(texte);
    e.depuis_capture = true;
    lancer_traduire(e, fenetre);
  }
}

void tic(EtatTraduire& e, ContexteFenetre&, const ServicesTic&) { tic_texte(e.recepteur, e.resultat, e.erreur); }

void dessiner(EtatTraduire& e, ContexteFenetre& fenetre, const Cadre& c) {
  const bool en_requete = e.recepteur.has_value();
  const bool complet = ecrans::resultat_complet(e.resultat, en_requete);
  bool demarrer = c.touches.demarrer && !complet;
  corps_defilant("corps", hauteur_pied(false), [&] {
    ecrans::corps_traduire(c.palette, e.texte, e.depuis_capture, e.cible, e.resultat, en_requete, e.erreur, e.en_cours,
                           demarrer, [](core::Lang l) {
                             REGLAGES().modifier([l](Reglages& r) { r.cible_traduction = std::string(core::lang_code(l)); });
                           });
  });
  espace(4.0f);
  pied_texte("Traduire", e.resultat, complet, e.erreur.has_value(), e.depuis_capture, demarrer, fenetre, c);
  // Launched after the body and the foot are drawn, so both show one consistent state for the
  // whole frame.
  if (demarrer) lancer_traduire(e, fenetre);
}

}  // namespace vues

}  // namespace vartel::coquille
