// The weekly review: each distinct mistake of the last seven days becomes a card with its
// sentence; the answer is recorded after the body, then the footer.
#include <cmath>

#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/core/revision.h"

namespace vartel::coquille::vues {

void entrer(Revision& r, ContexteFenetre&, std::string) {
  auto dossier = dossier_donnees_connu();
  if (!dossier) return r.charger_cartes({});
  auto phrases = charger_journal_phrases(*dossier);
  double now = date_maintenant();
  double cutoff = std::floor(now / 86400.0) * 86400.0 - 604800.0;
  std::vector<core::EntreePhrase> cartes;
  for (auto i : core::review_card_indices(phrases, cutoff)) cartes.push_back(phrases[i]);
  r.charger_cartes(std::move(cartes));
}

void dessiner(Revision& r, ContexteFenetre& fenetre, const Cadre& c) {
  const double maintenant = date_maintenant();
  // A copy: the footer may move the session on while the body still reads its card.
  std::optional<core::EntreePhrase> carte;
  if (auto actuelle = r.carte()) carte = *actuelle;
  std::optional<std::string> choix;
  // The button row sits at the bottom, as the other views' footers do.
  corps_defilant("##corps_reviser", ImGui::GetFrameHeightWithSpacing(),
                  [&] { ecrans::ecran_reviser(c.palette, carte ? &*carte : nullptr, r, maintenant, choix); });
  ecrans::noter_reponse(r, std::move(choix), c.touches.valider);
  switch (ecrans::boutons_reviser(r, c.palette)) {
    case ecrans::ActionReviser::Journal: fenetre.vue_demandee = static_cast<uint8_t>(Vue::journal); break;
    case ecrans::ActionReviser::Fermer: fenetre.fermer = true; break;
    case ecrans::ActionReviser::Aucune: break;
  }
}

}  // namespace vartel::coquille::vues
