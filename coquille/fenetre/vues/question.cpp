// The question view: a conversation with the service about the language, each question sent
// with the earlier turns; answers stream in, conjugations come as tables.
#include "donnees/reglages.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/base/fils.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::coquille {

void envoyer_question(EtatQuestion& e, ContexteFenetre& fenetre) {
  auto question = ecrans::question_a_envoyer(e.saisie, e.recepteur.has_value());
  if (!question) return;
  e.saisie.clear();
  e.erreur.reset();
  auto historique = ecrans::historique_envoye(elements_question(e.historique));
  e.historique.push_back(evenement::Texte{*question});
  // A conjugation answer comes as a table, not as streamed text.
  if (!demande_conjugaison(*question)) e.historique.push_back(evenement::Reponse{});
  lancer_fil("question", [liaison = vues::nouvelle_liaison(e.recepteur, fenetre), question = *question,
                          historique = std::move(historique)]() mutable {
    tache_question(std::move(liaison), std::move(question), std::move(historique));
  });
}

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

void appliquer_question(std::vector<Evenement>& historique, std::optional<std::string>& erreur, Evenement evenement) {
  if (auto t = std::get_if<evenement::Texte>(&evenement)) {
    if (!historique.empty())
      if (auto r = std::get_if<evenement::Reponse>(&historique.back())) r->texte += t->texte;
  } else if (std::holds_alternative<evenement::Conjugaison>(evenement)) {
    historique.push_back(std::move(evenement));
  } else if (auto e = std::get_if<evenement::Erreur>(&evenement)) {
    erreur = core::borne_texte(e->texte);
  }
}

namespace vues {

namespace {

// The last question's turn: no text and no table came after it.
bool tour_sans_reponse(const std::vector<Evenement>& historique) {
  for (auto it = historique.rbegin(); it != historique.rend(); ++it) {
    if (std::holds_alternative<evenement::Texte>(*it)) return true;
    if (std::holds_alternative<evenement::Conjugaison>(*it)) return false;
    if (auto r = std::get_if<evenement::Reponse>(&*it); r && !core::rogner(r->texte).empty()) return false;
  }
  return false;
}

}  // namespace

void entrer(EtatQuestion& e, ContexteFenetre&, std::string) { e.focus_saisie = true; }

void tic(EtatQuestion& e, ContexteFenetre&, const ServicesTic&) {
  const FinDrain fin = vider(e.recepteur, [&](Evenement ev) { appliquer_question(e.historique, e.erreur, std::move(ev)); });
  // As translate and rephrase: an answer that ended without any text says so.
  if (fin == FinDrain::Fin && !e.erreur && tour_sans_reponse(e.historique)) e.erreur = std::string(kReponseVide);
}

void dessiner(EtatQuestion& e, ContexteFenetre& fenetre, const Cadre& c) {
  const bool en_requete = e.recepteur.has_value();
  // The input row below it sits at the window's bottom edge.
  const float hauteur = std::max(ImGui::GetContentRegionAvail().y - hauteur_pied(false), 120.0f);
  ImGui::BeginChild("##historique", ImVec2(0.0f, hauteur), false);
  const bool defile = ecrans::defiler_au_clavier();
  const bool en_bas = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
  const auto a_copier = ecrans::corps_question_historique(c.palette, elements_question(e.historique), en_requete, e.erreur);
  // The history sticks to its bottom while the answer grows, unless a scroll key moved it.
  if (en_bas && !defile) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  if (a_copier) copier(c.services, fenetre, rogne(*a_copier), false);
  espace(4.0f);
  bool envoyer = false;
  ecrans::ligne_question(c.palette, e.saisie, e.focus_saisie, en_requete, envoyer);
  if (envoyer) envoyer_question(e, fenetre);
}

}  // namespace vues

}  // namespace vartel::coquille
