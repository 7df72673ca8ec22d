/*
 * Starts the work of a view when it opens and when the user asks for a request. entrer_ecran fills
 * the state by its type; with text that is not blank, correct, translate and rephrase launch at
 * once. A launch function checks its input and resets the state, then gives a background thread
 * its own copies and the sending end of a new channel, while the view keeps the receiver. The tour
 * reuses entrer_ecran for the view of its current step.
 */
#include "fenetre/entree.h"

#include <cmath>
#include <thread>

#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "donnees/reglages.h"
#include "fenetre/dessin_reglages.h"
#include "fenetre/zone_capture.h"
#include "vartel/base/fils.h"
#include "vartel/compte/maitrise.h"
#include "vartel/compte/session.h"
#include "vartel/core/langue.h"
#include "vartel/core/revision.h"
#include "vartel/core/unicode.h"

namespace vartel::coquille {

namespace {

bool blanc(std::string_view t) { return core::rogner(t).empty(); }

// These keys look up the style examples kept for a channel; a value outside the cases also gives
// "libre".
const char* cle_canal(core::Channel c) {
  switch (c) {
    case core::Channel::Whatsapp: return "whatsapp";
    case core::Channel::Slack: return "slack";
    case core::Channel::Mail: return "mail";
    case core::Channel::Libre: break;
  }
  return "libre";
}

// A new task channel: the sending side for the thread, the receiver kept by the view.
Liaison nouvelle_liaison(std::optional<Recepteur<Evenement>>& recepteur, ContexteFenetre& fenetre) {
  auto [envoi, r] = canal<Evenement>();
  // emplace drops the receiver of an earlier request, so the view reads only the new task's
  // events.
  recepteur.emplace(std::move(r));
  return Liaison{std::move(envoi), fenetre.repeindre()};
}

// The shared start of a text request; a blank text is only reported on the status line.
bool commencer(const std::string& texte, const char* rien, std::string& resultat, std::optional<std::string>& erreur,
               bool& en_cours, ContexteFenetre& fenetre) {
  // A blank text changes nothing but the status, so an earlier result and the phase stay as they
  // were.
  if (blanc(texte)) {
    fenetre.statut = rien;
    return false;
  }
  resultat.clear();
  erreur.reset();
  fenetre.statut.reset();
  en_cours = true;
  return true;
}

// The local mastery figure is computed first so that the view has one at once; the account's can
// replace it later through e.recepteur, which journal polls. In preview no fetch is started.
void entrer_journal(EtatJournal& e, const ContexteFenetre& fenetre) {
  e.entrees = charger_journal();
  double now = date_maintenant();
  e.tendances = core::rule_trends(e.entrees, now, 0, 5);
  e.maitrise = maitrise::Appareil{core::mastery_summary(e.entrees, now, 0)};
  if (fenetre.apercu) return;
  // The account's figure replaces the local one only once the service holds every day
  // (the entry starts the catch-up otherwise).
  e.recepteur = compte::entrer_journal_maitrise(fenetre.repeindre());
}

void entrer_reviser(Revision& r) {
  auto dossier = dossier_donnees_connu();
  if (!dossier) return r.charger_cartes({});
  auto phrases = charger_journal_phrases(*dossier);
  double now = date_maintenant();
  // The start of the current 86400-second day, less seven days: for 1000000 that is 11 * 86400 =
  // 950400, minus 604800, so 345600.
  double cutoff = std::floor(now / 86400.0) * 86400.0 - 604800.0;
  std::vector<core::EntreePhrase> cartes;
  for (auto i : core::review_card_indices(phrases, cutoff)) cartes.push_back(phrases[i]);
  r.charger_cartes(std::move(cartes));
}

}  // namespace

// Looks for known names anywhere in the lowercased program name and title, joined by a space.
// "navigateur.exe" with the title "Boîte - Outlook" gives Mail through the title alone. The order
// decides when several names occur: Whatsapp, then Slack, then mail. No captured window, or no
// match, gives Libre.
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

void lancer_corriger(EtatCorriger& e, ContexteFenetre& fenetre) {
  if (!commencer(e.texte, "Rien à corriger.", e.resultat, e.erreur, e.en_cours, fenetre)) return;
  e.changements.clear();
  // Empties the entry field and must come after commencer, which reads e.texte; texte_soumis keeps
  // what was sent.
  std::string texte = std::exchange(e.texte, {});
  e.texte_soumis = texte;
  bool anglais = langue_reponse(texte);
  e.langue = anglais ? 1 : 0;
  auto dictionnaire = reglages_actuels().dictionnaire;
  // nouvelle_liaison runs on the calling thread while the lambda is built, so the receiver is in
  // place before the task can send. The lambda is mutable so that its copies can be moved on into
  // the task.
  lancer_fil("correction", [liaison = nouvelle_liaison(e.recepteur, fenetre), texte = std::move(texte), anglais,
                            dictionnaire = std::move(dictionnaire)]() mutable {
    tache_corriger(std::move(liaison), std::move(texte), anglais, std::move(dictionnaire));
  });
}

void lancer_traduire(EtatTraduire& e, ContexteFenetre& fenetre) {
  if (!commencer(e.texte, "Rien à traduire.", e.resultat, e.erreur, e.en_cours, fenetre)) return;
  // The text is copied, not taken as in lancer_corriger, so the same text can be sent again, for
  // instance with another target.
  lancer_fil("traduction", [liaison = nouvelle_liaison(e.recepteur, fenetre), texte = e.texte,
                            dictionnaire = reglages_actuels().dictionnaire, cible = e.cible.value_or(core::Lang::En)]() mutable {
    tache_traduire(std::move(liaison), std::move(texte), std::move(dictionnaire), cible, std::nullopt);
  });
}

void lancer_reformuler(EtatReformuler& e, ContexteFenetre& fenetre) {
  if (!commencer(e.texte, "Rien à reformuler.", e.resultat, e.erreur, e.en_cours, fenetre)) return;
  auto reglages = reglages_actuels();
  std::vector<std::string> exemples;
  // A channel with no stored examples sends an empty list.
  if (auto it = reglages.exemples.find(cle_canal(e.canal)); it != reglages.exemples.end()) exemples = it->second;
  lancer_fil("reformulation", [liaison = nouvelle_liaison(e.recepteur, fenetre), texte = e.texte,
                               consigne = std::string(core::rogner(e.consigne)), exemples = std::move(exemples),
                               dictionnaire = std::move(reglages.dictionnaire), ton = e.ton, canal = e.canal]() mutable {
    tache_reformuler(std::move(liaison), std::move(texte), std::move(consigne), std::move(exemples),
                     std::move(dictionnaire), ton, canal);
  });
}

void envoyer_question(EtatQuestion& e, ContexteFenetre& fenetre) {
  auto question = ecrans::question_a_envoyer(e.saisie, e.recepteur.has_value());
  if (!question) return;
  e.saisie.clear();
  e.erreur.reset();
  // Taken before the new question joins the history: the question travels apart and would
  // otherwise be sent twice.
  auto historique = ecrans::historique_envoye(elements_question(e.historique));
  e.historique.push_back(evenement::Texte{*question});
  // A conjugation answer comes as a table, not as streamed text.
  if (!demande_conjugaison(*question)) e.historique.push_back(evenement::Reponse{});
  lancer_fil("question", [liaison = nouvelle_liaison(e.recepteur, fenetre), question = *question,
                          historique = std::move(historique)]() mutable {
    tache_question(std::move(liaison), std::move(question), std::move(historique));
  });
}

// Gives one element per event, in the same order. A conjugation element points at the table inside
// `historique`, so the result must be used before that vector changes or goes away.
std::vector<ecrans::ElementQuestion> elements_question(const std::vector<Evenement>& historique) {
  using G = ecrans::ElementQuestion::Genre;
  std::vector<ecrans::ElementQuestion> elements;
  elements.reserve(historique.size());
  for (const Evenement& ev : historique) {
    if (auto t = std::get_if<evenement::Texte>(&ev))
      elements.push_back({G::Question, t->texte, nullptr});
    else if (auto r = std::get_if<evenement::Reponse>(&ev))
      elements.push_back({G::Reponse, r->texte, nullptr});
    else if (auto c = std::get_if<evenement::Conjugaison>(&ev))
      elements.push_back({G::Conjugaison, {}, &c->table});
    else
      elements.push_back({G::Autre, {}, nullptr});
  }
  return elements;
}

void entrer_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, std::string texte) {
  if (auto e = ecran.si<EtatCorriger>()) {
    e->focus_saisie = true;
    if (!blanc(texte)) {
      e->texte = std::move(texte);
      lancer_corriger(*e, fenetre);
    }
  } else if (auto e = ecran.si<EtatTraduire>()) {
    // A code in the settings that cannot be parsed falls back to English.
    e->cible = core::parse_lang_code(reglages_actuels().cible_traduction).value_or(core::Lang::En);
    if (!blanc(texte)) {
      auto detectee = core::detect_english(texte, false) ? core::Lang::En : core::Lang::Fr;
      // Text already in the target language turns the target round: English with target English
      // goes to French, French with target French to English. Text not detected as English counts
      // as French.
      if (detectee == *e->cible) e->cible = detectee == core::Lang::Fr ? core::Lang::En : core::Lang::Fr;
      e->texte = std::move(texte);
      e->depuis_capture = true;
      lancer_traduire(*e, fenetre);
    }
  } else if (auto e = ecran.si<EtatReformuler>()) {
    // Set before the launch, which picks the style examples by this channel.
    e->canal = canal_de_fenetre(fenetre.capturee);
    if (!blanc(texte)) {
      e->texte = std::move(texte);
      e->depuis_capture = true;
      lancer_reformuler(*e, fenetre);
    }
  } else if (auto e = ecran.si<EtatImage>()) {
    commencer_capture_zone(*e, fenetre);
  } else if (auto e = ecran.si<EtatQuestion>()) {
    e->focus_saisie = true;
  } else if (auto e = ecran.si<EtatJournal>()) {
    entrer_journal(*e, fenetre);
  } else if (auto e = ecran.si<Revision>()) {
    entrer_reviser(*e);
  } else if (auto e = ecran.si<EtatReglages>()) {
    e->exemples = charger_exemples(cle_canal(e->canal));
  } else if (auto e = ecran.si<EtatCompte>()) {
    if (!fenetre.apercu) e->suivre_jeton(fenetre.repeindre());
  } else if (auto e = ecran.si<Visite>()) {
    e->ecran_etape(fenetre);
  }
}

// Called on each drawn frame of a running tour, it does nothing while the cached view belongs to
// the current index. On a change the old view goes through quitter_ecran before it is destroyed,
// or what it holds unsaved would be lost.
void Visite::ecran_etape(ContexteFenetre& fenetre) {
  if (ecran_en_cache && index_en_cache == index) return;
  if (ecran_en_cache) quitter_ecran(*ecran_en_cache);
  ecran_en_cache.reset();
  // A step without a view leaves the cache empty, which dessiner_visite takes as the sign to show
  // the centred bubble.
  if (index >= etapes.size() || etapes[index].vue == kAucuneVue) return;
  ecran_en_cache = std::make_unique<EtatEcran>(EtatEcran::nouveau(static_cast<Vue>(etapes[index].vue)));
  index_en_cache = index;
  // With an empty text the step's view opens without launching a text request.
  entrer_ecran(*ecran_en_cache, fenetre, {});
}

}  // namespace vartel::coquille
