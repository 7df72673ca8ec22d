/*
 * Runs a quiz over a list of past mistakes: the session's state changes, the sentences shown and
 * the ImGui drawing. ecran_reviser only reads the Revision and reports a click through choix;
 * noter_reponse then records it and may move on. boutons_reviser draws the row of actions, and
 * skips or restarts by itself. A session is over when carte() gives null while cartes is not
 * empty.
 */
#include "vartel/ecrans/ecran_reviser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "dessin.h"
#include "vartel/core/regles.h"
#include "vartel/core/revision.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::ecrans {

// ---- the session

void Revision::charger_cartes(std::vector<core::EntreePhrase> nouvelles) {
  cartes = std::move(nouvelles);
  reponse.reset();
  index = 0;
  premier_coup = 0;
  repondues = 0;
}

std::string Revision::bonne_forme() const {
  const core::EntreePhrase* c = carte();
  return c ? std::string(core::trim_word(c->entree.after)) : std::string();
}

// ---- decisions

std::string age_faute(double maintenant, double date_carte) {
  // Counts day boundaries crossed, not elapsed hours: with dates 172799 and 172800, one second
  // apart, the floors are 1 and 2, which reads as yesterday.
  const double jours = std::floor(maintenant / 86400.0) - std::floor(date_carte / 86400.0);
  // A card dated in the future gives a negative count and reads as today. NaN is caught here
  // because it fails both comparisons and could not be converted to an integer below.
  if (std::isnan(jours) || jours < 1.0) return "d\u2019aujourd\u2019hui";
  if (jours < 2.0) return "d\u2019hier";
  // Saturated: a date decades off still reads as a count.
  const double borne = std::min(jours, 1e15);
  return "d\u2019il y a " + std::to_string(static_cast<long long>(borne)) + " jours";
}

std::string verdict(const Revision& r) {
  if (!r.reponse) return {};
  const std::string bonne = r.bonne_forme();
  return *r.reponse == bonne ? "Bonne réponse." : "C\u2019était « " + bonne + " ».";
}

std::string bilan_revision(const Revision& r) {
  // Skipped cards do not count as answered: with five cards, three answered and two of them right,
  // the result is "2 sur 3"; with all five skipped, this sentence is shown.
  if (r.repondues == 0) return "Tes fautes de la semaine sont revues.";
  return std::to_string(r.premier_coup) + " sur " + std::to_string(r.repondues) + " du premier coup.";
}

void noter_reponse(Revision& r, std::optional<std::string> choix, bool valider) {
  // Only the first answer to a card counts; later choices are ignored until carte_suivante clears
  // it.
  if (choix && !r.reponse && r.carte()) {
    ++r.repondues;
    // Compared before the move below, which empties *choix.
    if (*choix == r.bonne_forme()) ++r.premier_coup;
    r.reponse = std::move(*choix);
  }
  // Confirming without an answer does nothing. A choice and a confirmation in the same call record
  // the answer and leave the card at once.
  if (r.reponse && valider) carte_suivante(r);
}

void carte_suivante(Revision& r) {
  r.reponse.reset();
  // The index may step past the last card; that is how the session ends, so test carte() before
  // using a card.
  ++r.index;
}

// ---- drawing

namespace {

void petit(std::string_view texte, Couleur couleur) { texte_couleur(texte, couleur, Face::Reguliere, kTaillePetite); }

void boutons_reponse(const core::EntreePhrase& carte, const std::optional<std::string>& reponse, const Palette& p,
                     std::optional<std::string>& choix) {
  const auto options = core::quiz_options(carte.entree.before, carte.entree.after);
  PorteeId portee("reponses");
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) suivant_dans_rangee(largeur_bouton(options[i]));
    PorteeId id(static_cast<int>(i));
    // Once answered the buttons stop; the chosen one keeps its full colours (faded, the dark
    // look's light fill under dark ink would be unreadable).
    const bool choisie = reponse == options[i];
    if (choisie) {
      ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    } else {
      ImGui::BeginDisabled(reponse.has_value());
    }
    // The click is only reported: reponse stays as it was, so the push and pop around this button
    // take the same branch.
    if (bouton_choix(options[i], choisie, p) && !reponse) choix = options[i];
    if (choisie) {
      ImGui::PopItemFlag();
    } else {
      ImGui::EndDisabled();
    }
    noter_widget(options[i]);
  }
}

}  // namespace

void ecran_reviser(const Palette& p, const core::EntreePhrase* carte, const Revision& r, double maintenant,
                   std::optional<std::string>& choix) {
  if (!carte) {
    // Cards loaded but none current means the list has been gone through; an empty list means
    // there was nothing to review.
    if (!r.cartes.empty()) {
      titre_section("Semaine revue", p);
      texte_couleur(bilan_revision(r), p.texte, Face::Grasse);
    } else {
      titre_section("Rien à réviser cette semaine", p);
      texte_couleur("Chaque faute que Vartel corrige devient une carte ici pendant sept jours, avec sa phrase.",
                    p.texte);
    }
    return;
  }
  petit("Carte " + std::to_string(r.index + 1) + " sur " + std::to_string(r.cartes.size()), p.accent);
  titre_section("Ta faute " + age_faute(maintenant, carte->entree.date) + ". Laquelle est la bonne forme ?", p);
  texte_couleur(core::cloze_sentence(carte->phrase, carte->entree.before), p.texte, Face::Reguliere, 18.0f);
  espace(10.0f);
  boutons_reponse(*carte, r.reponse, p, choix);
  if (r.reponse) {
    espace(10.0f);
    texte_couleur(verdict(r), p.accent_clair, Face::Grasse);
    texte_couleur(carte->entree.rule, p.texte, Face::Grasse);
    if (!carte->entree.why.empty()) texte_couleur(carte->entree.why, p.texte);
  } else {
    petit("Choisis la bonne forme. La règle s\u2019affiche ensuite.", p.accent);
  }
}

ActionReviser boutons_reviser(Revision& r, const Palette& p) {
  ActionReviser action = ActionReviser::Aucune;
  auto bouton = [&](const char* libelle) {
    // The click is kept aside because the calls below must run whether or not the button was
    // pressed.
    const bool clic = bouton_accent(libelle, p);
    noter_widget(libelle);
    ImGui::SameLine();
    return clic;
  };
  if (r.carte()) {
    if (bouton(r.reponse ? "Suivante" : "Passer")) carte_suivante(r);
  } else if (!r.cartes.empty()) {
    // charger_cartes takes its vector by value, so the cards are moved out to the parameter before
    // being assigned back. The same cards return in the same order with the counters at zero.
    if (bouton("Recommencer")) r.charger_cartes(std::move(r.cartes));
  }
  if (bouton("Journal")) action = ActionReviser::Journal;
  if (bouton("Fermer")) action = ActionReviser::Fermer;
  // Each button ends with SameLine; this closes the row so that whatever follows starts below it.
  ImGui::NewLine();
  return action;
}

}  // namespace vartel::ecrans
