// The guided tour: four steps, each but the last showing its view live inside a
// highlight with a bubble below it; the last bubble alone, centred. The step's view works
// and keeps its unsaved input as if it were on screen.
#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "donnees/donnees.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/ecrans/bulle_visite.h"

namespace vartel::coquille {

namespace {

// The height of a step's live view: its bubble then sits below it, within the window.
constexpr float kHauteurVue = 420.0f;

ImVec2 au_trente_deuxieme(ImVec2 p) { return {ecrans::au_trente_deuxieme(p.x), ecrans::au_trente_deuxieme(p.y)}; }

}  // namespace

// Builds the steps in the order they are shown. The last one carries `kAucuneVue`, which makes
// `ecran_etape` create no screen and `dessiner` take its centred branch; its text names the
// shortcut passed in.
Visite Visite::nouvelle(std::string_view raccourci_corriger) {
  Visite v;
  v.etapes = {
      {"Ta semaine, tes règles les plus fréquentes et tes dernières corrections.", "Journal",
       static_cast<uint8_t>(Vue::journal)},
      {"Les cinq gestes, modifiables ici, avec ton dictionnaire.", "Réglages et raccourcis",
       static_cast<uint8_t>(Vue::reglages)},
      {"Ton nom, ta connexion, tes appareils. Le lien en haut à droite y mène depuis chaque page.", "Compte",
       static_cast<uint8_t>(Vue::compte)},
      {"À toi : sélectionne une phrase dans ton navigateur ou ta messagerie, puis fais " +
           std::string(raccourci_corriger) + ".",
       "Ton premier geste", kAucuneVue},
  };
  return v;
}

// A free Enter counts as "next" only when the bubble itself reported nothing, so a click and Enter
// in the same frame advance one step, not two, and a skip wins over Enter.
void Visite::action(ecrans::ActionBulle a, bool entree_libre, ContexteFenetre& fenetre) {
  if (a == ecrans::ActionBulle::Suivant || (a == ecrans::ActionBulle::Rien && entree_libre)) {
    suivante(fenetre);
  } else if (a == ecrans::ActionBulle::Passer) {
    terminer(fenetre, true);
  }
}

// Past the last step the tour ends: with `total` at 4 and `index` at 3, `prochaine` is 4 and
// `terminer` runs. The index moves only while the data folder is known and the tour isn't
// finished; otherwise the current step stays.
void Visite::suivante(ContexteFenetre& fenetre) {
  const size_t prochaine = index + 1;
  if (prochaine >= total) return terminer(fenetre, true);
  if (dossier_donnees_connu() && !finie) index = prochaine;
  ecran_etape(fenetre);
}

// Writes the marker that `visite_a_faire` looks for. `finie` is set as soon as the folder is
// obtained, even if the marker can't be written, in which case the error goes to the status line.
// Closing depends on `fermer` alone.
void Visite::terminer(ContexteFenetre& fenetre, bool fermer) {
  if (auto dossier = dossier_donnees(); dossier.ok()) {
    finie = true;
    if (auto ecrit = ecrire_marqueur(*dossier, "visite-vue"); !ecrit.ok()) fenetre.statut = ecrit.erreur();
  }
  if (fermer) fenetre.fermer = true;
}

// Makes the cached screen match `index`, and is cheap enough to run at every frame: when the step
// hasn't changed it returns at once, which is what keeps the input typed in the live view.
// Otherwise the old screen is left through `quitter_ecran` before it is destroyed, then the new
// one is created and entered with an empty text.
void Visite::ecran_etape(ContexteFenetre& fenetre) {
  if (ecran_en_cache && index_en_cache == index) return;
  if (ecran_en_cache) quitter_ecran(*ecran_en_cache);
  ecran_en_cache.reset();
  // A step without a view leaves the cache empty; `dessiner`, `tic` and `quitter` all test for
  // that.
  if (index >= etapes.size() || etapes[index].vue == kAucuneVue) return;
  ecran_en_cache = std::make_unique<EtatEcran>(EtatEcran::nouveau(static_cast<Vue>(etapes[index].vue)));
  index_en_cache = index;
  entrer_ecran(*ecran_en_cache, fenetre, {});
}


void visite_a_faire(ContexteFenetre& fenetre) {
  auto dossier = dossier_donnees_connu();
  std::error_code ec;
  // With the error code, `exists` returns false instead of throwing, so a check that fails shows
  // the tour just as a missing marker does. An unknown data folder closes the window instead.
  if (dossier && !std::filesystem::exists(*dossier / "visite-vue", ec)) {
    fenetre.vue_demandee = static_cast<uint8_t>(Vue::visite);
  } else {
    fenetre.fermer = true;
  }
}

namespace vues {

void entrer(Visite& v, ContexteFenetre& fenetre, std::string) { v.ecran_etape(fenetre); }

void tic(Visite& v, ContexteFenetre& fenetre, const ServicesTic& services) {
  if (v.ecran_en_cache) tic_ecran(*v.ecran_en_cache, fenetre, services);
}

void dessiner(Visite& v, ContexteFenetre& fenetre, const Cadre& c) {
  const ecrans::Palette& p = c.palette;
  const TouchesCadre& touches = c.touches;
  // The closing key is handled before anything is drawn. Once the tour is finished it is no longer
  // caught here, and only the closing label is shown.
  if (touches.fermer && !v.finie) return v.terminer(fenetre, true);
  if (v.finie) return ecrans::libelle("Visite terminée.", p.texte);
  // Read before anything is drawn: a field still holds the keyboard from the last frame.
  const bool entree_libre = touches.entree_libre;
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
    if (!dessiner_ecran(*v.ecran_en_cache, fenetre, p, touches, c.services))
      ecrans::libelle(titre_ecran(*v.ecran_en_cache), p.texte);
    ImGui::EndChild();
    // The step's view asking to close ends the tour rather than hiding the window.
    vue_fermee = std::exchange(fenetre.fermer, false);
    // After `EndChild` the last item is the child window itself, so these corners frame the whole
    // live view.
    const ImVec2 min = au_trente_deuxieme(ImGui::GetItemRectMin()), max = au_trente_deuxieme(ImGui::GetItemRectMax());
    ecrans::cerner_vue(min, max, p);
    // The bubble goes 14 points below the view but no lower than 510 below the top of the window.
    // With the window at 0, a view ending at 440 puts it at 454, and one ending at 500 puts it at
    // 510 rather than 514.
    bulle = ecrans::bulle_visite("visite-bulle", ImVec2(ecran.x + 24.0f, std::min(max.y + 14.0f, ecran.y + 510.0f)),
                                 ImVec2(0.0f, 0.0f), contenu, p);
    // The height is updated only from a bubble that was measured; until then the previous value
    // stays.
    if (bulle.mesuree) v.hauteur_bulle = ecrans::hauteur_sous_vue(bulle.bas, ecran.y);
  } else {
    const float haut_zone = ImGui::GetCursorScreenPos().y;
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    // The pivot of 0.5 on both axes puts the bubble's middle, not its corner, at the centre of the
    // window.
    bulle = ecrans::bulle_visite("visite-bulle-fin", vue->GetCenter(), ImVec2(0.5f, 0.5f), contenu, p);
    if (bulle.mesuree) v.hauteur_bulle = ecrans::hauteur_bulle_seule(haut_zone, ecran.y, bulle.bas - bulle.haut);
  }
  // Comes last because it can replace the cached screen, which must not happen while that screen
  // is being drawn. A view that asked to close counts as a skip, whatever the bubble returned.
  v.action(vue_fermee ? ecrans::ActionBulle::Passer : bulle.action, entree_libre, fenetre);
}

void quitter(const Visite& v) {
  if (v.ecran_en_cache) quitter_ecran(*v.ecran_en_cache);
}

bool capture_en_cours(const Visite& v) { return v.ecran_en_cache && capture_en_cours(*v.ecran_en_cache); }

}  // namespace vues

}  // namespace vartel::coquille
