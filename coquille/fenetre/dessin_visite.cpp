/*
 * Draws the guided tour and decides, after the welcome screen, whether to ask for it. For a step
 * with a view, that view is drawn live in a child region through dessiner_ecran, framed, and given
 * a bubble below; a step without one shows a centred bubble alone. The bubble's action reaches the
 * tour last, once the current step has been drawn.
 */
#include "fenetre/dessin_visite.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "donnees/donnees.h"
#include "vartel/ecrans/bulle_visite.h"

namespace vartel::coquille {

namespace {

// The height of a step's live view: its bubble then sits below it, within the window.
constexpr float kHauteurVue = 420.0f;

ImVec2 au_trente_deuxieme(ImVec2 p) { return {ecrans::au_trente_deuxieme(p.x), ecrans::au_trente_deuxieme(p.y)}; }

}  // namespace

void dessiner_visite(Visite& v, ContexteFenetre& fenetre, const ecrans::Palette& p, const TouchesCadre& touches,
                     const ServicesEcran& services) {
  if (touches.fermer && !v.finie) return v.terminer(fenetre, true);
  if (v.finie) return ecrans::libelle("Visite terminée.", p.texte);
  // Read before anything is drawn: a field still holds the keyboard from the last frame.
  const bool entree_libre = touches.entree_libre;
  // Must precede the test of ecran_en_cache, as it builds, keeps or drops that view for the
  // current index.
  v.ecran_etape(fenetre);
  const EtapeVisite& etape = v.etapes[v.index];
  const ecrans::ContenuBulle contenu{etape.titre, etape.texte, v.index, v.total};
  const ImVec2 ecran = au_trente_deuxieme(ImGui::GetMainViewport()->Pos);
  ecrans::Bulle bulle;
  bool vue_fermee = false;
  if (v.ecran_en_cache) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 6.0f);
    ImGui::BeginChild("##vue_etape", ImVec2(ImGui::GetContentRegionAvail().x - 6.0f, kHauteurVue), false);
    if (!dessiner_ecran(*v.ecran_en_cache, fenetre, p, touches, services))
      ecrans::libelle(titre_ecran(*v.ecran_en_cache), p.texte);
    ImGui::EndChild();
    // The step's view asking to close ends the tour rather than hiding the window.
    vue_fermee = std::exchange(fenetre.fermer, false);
    // These read the last item, which is the child only while nothing else has been drawn since
    // EndChild.
    const ImVec2 min = au_trente_deuxieme(ImGui::GetItemRectMin()), max = au_trente_deuxieme(ImGui::GetItemRectMax());
    ecrans::cerner_vue(min, max, p);
    // The bubble starts 14 points below the view but no lower than 510 from the viewport's top:
    // with the top at 0, a view ending at 480 gives 494, one ending at 520 gives 510.
    bulle = ecrans::bulle_visite("visite-bulle", ImVec2(ecran.x + 24.0f, std::min(max.y + 14.0f, ecran.y + 510.0f)),
                                 ImVec2(0.0f, 0.0f), contenu, p);
    if (bulle.mesuree) v.hauteur_bulle = ecrans::hauteur_sous_vue(bulle.bas, ecran.y);
  } else {
    const float haut_zone = ImGui::GetCursorScreenPos().y;
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    bulle = ecrans::bulle_visite("visite-bulle-fin", vue->GetCenter(), ImVec2(0.5f, 0.5f), contenu, p);
    if (bulle.mesuree) v.hauteur_bulle = ecrans::hauteur_bulle_seule(haut_zone, ecran.y, bulle.bas - bulle.haut);
  }
  v.action(vue_fermee ? ecrans::ActionBulle::Passer : bulle.action, entree_libre, fenetre);
}

void visite_a_faire(ContexteFenetre& fenetre) {
  auto dossier = dossier_donnees_connu();
  std::error_code ec;
  // With an error code, exists returns false on failure instead of throwing, so a failed check
  // leads to the tour.
  if (dossier && !std::filesystem::exists(*dossier / "visite-vue", ec)) {
    fenetre.vue_demandee = static_cast<uint8_t>(Vue::visite);
  } else {
    fenetre.fermer = true;
  }
}

}  // namespace vartel::coquille
