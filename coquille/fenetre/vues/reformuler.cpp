// The rephrasing view: the selection goes to the service with the chosen tone, the channel
// guessed from the captured window, that channel's style examples and an optional
// instruction; the answer streams in.
#include "donnees/reglages.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/base/fils.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::coquille {

// The executable name and the title are lowercased and joined by a space, so one substring search
// covers both. The order of the tests decides ties: a mail window whose title mentions Slack gives
// Slack, not Mail. No capture, or no match, gives Libre.
core::Channel canal_de_fenetre(const std::optional<FenetreCapturee>& capturee) {
  if (!capturee) return core::Channel::Libre;
  std::string botte;
  if (capturee->exe) botte = core::minuscules(*capturee->exe);
  if (capturee->titre) botte += (botte.empty() ? "" : " ") + core::minuscules(*capturee->titre);
  auto contient = [&](const char* m) { return botte.find(m) != std::string::npos; };
  if (contient("whatsapp")) return core::Channel::Whatsapp;
  if (contient("slack")) return core::Channel::Slack;
  for (const char* m : {"outlook", "thunderbird", "olk", "evolution", "geary", "mailspring"})
    if (contient(m)) return core::Channel::Mail;
  return core::Channel::Libre;
}

// commencer can refuse, and then no thread starts. Otherwise the thread gets its own copies of the
// text, instruction, examples and dictionary, so later edits in the view cannot touch a request
// already under way. A channel with no stored examples sends an empty list.
void lancer_reformuler(EtatReformuler& e, ContexteFenetre& fenetre) {
  if (!vues::commencer(e.texte, "Rien à reformuler.", e.resultat, e.erreur, e.en_cours, fenetre)) return;
  auto reglages = reglages_actuels();
  std::vector<std::string> exemples;
  if (auto it = reglages.exemples.find(vues::cle_canal(e.canal)); it != reglages.exemples.end()) exemples = it->second;
  lancer_fil("reformulation", [liaison = vues::nouvelle_liaison(e.recepteur, fenetre), texte = e.texte,
                               consigne = std::string(core::rogner(e.consigne)), exemples = std::move(exemples),
                               dictionnaire = std::move(reglages.dictionnaire), ton = e.ton, canal = e.canal]() mutable {
    tache_reformuler(std::move(liaison), std::move(texte), std::move(consigne), std::move(exemples),
                     std::move(dictionnaire), ton, canal);
  });
}

namespace vues {

// The channel is set before the launch, because lancer_reformuler uses it both to pick the
// examples and as a task argument. Blank text starts nothing and leaves e.texte as it was.
void entrer(EtatReformuler& e, ContexteFenetre& fenetre, std::string texte) {
  e.canal = canal_de_fenetre(fenetre.capturee);
  if (!blanc(texte)) {
    e.texte = std::move(texte);
    e.depuis_capture = true;
    lancer_reformuler(e, fenetre);
  }
}

void tic(EtatReformuler& e, ContexteFenetre&, const ServicesTic&) { tic_texte(e.recepteur, e.resultat, e.erreur); }

void dessiner(EtatReformuler& e, ContexteFenetre& fenetre, const Cadre& c) {
  const bool en_requete = e.recepteur.has_value();
  const bool complet = ecrans::resultat_complet(e.resultat, en_requete);
  // The start key is ignored once a complete result is on screen.
  bool demarrer = c.touches.demarrer && !complet;
  corps_defilant("corps", hauteur_pied(false), [&] {
    ecrans::corps_reformuler(c.palette, e.texte, e.depuis_capture, e.ton, e.canal, e.consigne, e.resultat, en_requete,
                             e.erreur, e.en_cours, demarrer, [](core::Tone ton) {
                               REGLAGES().modifier([ton](Reglages& r) { r.ton = std::string(core::tone_text(ton)); });
                             });
  });
  espace(4.0f);
  pied_texte("Reformuler", e.resultat, complet, e.erreur.has_value(), e.depuis_capture, demarrer, fenetre, c);
  // Launching waits until the body and the footer are drawn, since both still read the previous
  // result; it also keeps one frame to a single launch.
  if (demarrer) lancer_reformuler(e, fenetre);
}

}  // namespace vues

}  // namespace vartel::coquille
