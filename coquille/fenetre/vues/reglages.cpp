// The settings view: the screen of ecrans/ lent the settings store, the shortcut
// registry's pending changes, the panel keys and the update check; the style examples typed
// are kept when the view goes away.
#include <imgui.h>

#include <algorithm>

#include "donnees/reglages.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "gestes/coller.h"
#include "gestes/raccourcis.h"
#include "gestes/touches_panneau.h"
#include "vartel/base/transport.h"
#include "vartel/compte/connexion.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/ecran_reglages.h"
#include "vartel/maj/etat_maj.h"

namespace vartel::coquille {

namespace {

// Whether this one press would set the panel key off, by the panel's own rule.
bool declenche(const Raccourci& r, bool valider, const TouchesPanneau& touches) {
  // A list holding a single key-down event stands in for a frame's input, so the settings screen
  // and the panel cannot disagree about which press counts.
  const std::vector<EvenementTouche> evenements{{r.touche, true, r.modificateurs}};
  return valider ? touche_valider_pressee(evenements, touches) : touche_fermer_pressee(evenements, touches);
}

// Gathers what the shortcut rows show and the callbacks they use. The same index g serves the
// labels, the current shortcuts and the Geste value, so the numbering of Geste has to match the
// rows of the table.
ecrans::LienRaccourcis lien_raccourcis(const Reglages& copie, const ContexteFenetre& fenetre) {
  ecrans::LienRaccourcis l;
  for (uint8_t g = 0; g < ecrans::kNombreGestes; ++g) {
    const auto geste = static_cast<Geste>(g);
    l.table.libelles[g] = libelle_geste(geste);
    l.table.actuels[g] = raccourci_geste(geste, copie.raccourcis);
  }
  l.table.texte = [](const Raccourci& r) { return texte_raccourci(r); };
  if (fenetre.raccourcis)
    for (auto& [geste, texte] : fenetre.raccourcis->erreurs.copie()) l.erreurs[static_cast<uint8_t>(geste)] = texte;
  // The callbacks below hold touches by value because they are called after this function has
  // returned.
  const TouchesPanneau touches = lire_touches_panneau(copie.touche_valider, copie.touche_fermer);
  l.valider = touches.valider;
  l.fermer = touches.fermer;
  l.valider_declenche = [touches](const Raccourci& r) { return declenche(r, true, touches); };
  l.fermer_declenche = [touches](const Raccourci& r) { return declenche(r, false, touches); };
  l.wayland = serveur_affichage() == ServeurAffichage::Wayland;
  // Without an App (the preview) a change is saved and registered at the next start.
  FileRaccourcis* file = fenetre.raccourcis_en_attente;
  // Only the pointer to the queue is captured. When it is null, a local queue takes the pending
  // change and disappears with the call, while REGLAGES() is still handed the new shortcut.
  l.poser_raccourci = [file](uint8_t g, const Raccourci& r) {
    FileRaccourcis sans_app;
    poser_raccourci_geste(REGLAGES(), file ? *file : sans_app, static_cast<Geste>(g), r);
  };
  l.retablir_defauts = [file] {
    FileRaccourcis sans_app;
    retablir_raccourcis_par_defaut(REGLAGES(), file ? *file : sans_app);
  };
  // Any index other than kToucheValider is taken as the close key. An empty r is passed on as it
  // is.
  l.poser_touche = [](uint8_t t, const std::optional<Raccourci>& r) {
    poser_touche_panneau(REGLAGES(), t == ecrans::kToucheValider, r);
  };
  return l;
}

// The site as a reader types it.
std::string site_lisible() {
  // rfind from position 0 matches a prefix only, so a scheme further inside the text stays. An
  // address without a scheme comes back unchanged.
  std::string site = compte::racine_site();
  for (std::string_view schema : {"https://", "http://"})
    if (site.rfind(schema, 0) == 0) site.erase(0, schema.size());
  return site;
}

// A link at the right end of its own row.
bool lien_a_droite(const char* texte, const ecrans::Palette& p) {
  // With the right edge at 400 and a text 120 wide, the link starts at x = 280. The max keeps a
  // text wider than the row from starting left of the cursor.
  const float largeur = ImGui::CalcTextSize(texte).x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - largeur));
  const bool clic = ecrans::lien_encre(texte, p.accent_clair, largeur);
  ecrans::noter_widget(texte);
  return clic;
}

}  // namespace

namespace vues {

// The editor is filled for the channel e already holds; quitter later compares against that same
// channel.
void entrer(EtatReglages& e, ContexteFenetre&, std::string) { e.exemples = charger_exemples(cle_canal(e.canal)); }

// The link to the screen is rebuilt on each call from a fresh reading of the settings, so a change
// made through a callback shows on the next frame. Several callbacks write straight to the store;
// poser_statut and the buttons act on fenetre, which is captured by reference and must outlive
// lien.
void dessiner(EtatReglages& e, ContexteFenetre& fenetre, const Cadre& c) {
  const ecrans::Palette& p = c.palette;
  const Reglages copie = reglages_actuels();
  const std::string site = site_lisible();
  ecrans::LienReglages lien;
  lien.raccourcis = lien_raccourcis(copie, fenetre);
  lien.langue_correction = copie.langue_correction;
  lien.dictionnaire = copie.dictionnaire;
  lien.partager_progression = copie.partager_progression;
  static const std::string version = app_version();
  lien.version = version;
  lien.site = site;
  lien.modifier = [](const std::function<void(ecrans::ChampsReglages&)>& changement) {
    // The screen's change function runs inside modifier, on the settings being modified, and not
    // on copie, which may already be out of date. It is given these three fields only.
    REGLAGES().modifier([&](Reglages& r) {
      ecrans::ChampsReglages champs{r.langue_correction, r.dictionnaire, r.partager_progression};
      changement(champs);
    });
  };
  lien.enregistrer_exemples = [](std::string_view editeur, core::Channel canal) {
    enregistrer_exemples(editeur, cle_canal(canal));
  };
  lien.charger_exemples = [](core::Channel canal) { return charger_exemples(cle_canal(canal)); };
  lien.reveiller_maj = [] { maj::reveiller_maj(); };
  lien.poser_statut = [&fenetre](std::string statut) { fenetre.statut = std::move(statut); };

  // The header row stays the account screen's; the way back into the tour sits on top.
  if (lien_a_droite("Revoir la visite", p)) fenetre.vue_demandee = static_cast<uint8_t>(Vue::visite);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Height kept for what follows the scrolling body: the 4-point gap, the button and the spacing
  // before each. With a frame height of 20 and a spacing of 8, that is 4 + 20 + 16 = 40. A change
  // to the footer needs the same change here.
  const float pied = 4.0f + ImGui::GetFrameHeight() + 2.0f * style.ItemSpacing.y;
  corps_defilant("##corps_reglages", pied, [&] {
    ecrans::ecran_reglages(p, lien,
                           {e.saisie_dictionnaire, e.exemples, e.canal,
                            {e.geste_capte, e.touche_captee, e.erreur_raccourci, e.erreur_touche}},
                           c.touches.pression);
  });
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const bool fermer = ecrans::bouton_accent("Fermer", p);
  ecrans::noter_widget("Fermer");
  if (fermer) {
    enregistrer_exemples(e.exemples, cle_canal(e.canal));
    fenetre.fermer = true;
  }
}

// Writes the typed examples only if they differ from the stored ones. The editor text is parsed
// first, so the comparison is between lists. A channel with no entry equals an empty editor, which
// avoids storing an empty list for a channel merely looked at.
void quitter(const EtatReglages& e) {
  const std::string canal = cle_canal(e.canal);
  const auto saisis = exemples_depuis_editeur(e.exemples);
  const auto copie = reglages_actuels();
  auto it = copie.exemples.find(canal);
  const bool pareils = it == copie.exemples.end() ? saisis.empty() : it->second == saisis;
  if (!pareils) enregistrer_exemples(e.exemples, canal);
}

// True while either a gesture's shortcut or a panel key is waiting for its press.
bool capture_en_cours(const EtatReglages& e) {
  return e.geste_capte != ecrans::kAucunGeste || e.touche_captee != ecrans::kAucuneTouche;
}

}  // namespace vues

}  // namespace vartel::coquille
