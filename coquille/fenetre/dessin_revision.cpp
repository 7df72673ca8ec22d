#include "fenetre/dessin_revision.h"

#include <imgui.h>

#include <algorithm>

#include "donnees/journal_fichier.h"
#include "fenetre/panneau_central.h"

namespace vartel::coquille {

void dessiner_revision(Revision& r, ContexteFenetre& fenetre, const ecrans::Palette& p, const TouchesCadre& touches) {
  const double maintenant = date_maintenant();
  // A copy: the footer may move the session on while the body still reads its card.
  std::optional<core::EntreePhrase> carte;
  if (auto c = r.carte()) carte = *c;
  std::optional<std::string> choix;
  // The button row sits at the bottom, as the other views' footers do.
  const float pied = ImGui::GetFrameHeightWithSpacing();
  corps_defilant("##corps_reviser", pied, [&] { ecrans::ecran_reviser(p, carte ? &*carte : nullptr, r, maintenant, choix); });
  ecrans::noter_reponse(r, std::move(choix), touches.valider);
  switch (ecrans::boutons_reviser(r, p)) {
    case ecrans::ActionReviser::Journal: fenetre.vue_demandee = static_cast<uint8_t>(Vue::journal); break;
    case ecrans::ActionReviser::Fermer: fenetre.fermer = true; break;
    case ecrans::ActionReviser::Aucune: break;
  }
}

}  // namespace vartel::coquille
