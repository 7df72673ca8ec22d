/*
 * Carries a text request from its start to its footer. A view calls commencer to clear the old
 * answer, takes a fresh channel from nouvelle_liaison, then lets tic_texte empty it into the
 * result at each frame. The footer helpers place buttons on one row and pass clicks to services
 * that may be unset.
 */
#include "fenetre/vues/commun.h"

#include "fenetre/vues/etapes.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::coquille::vues {

bool blanc(std::string_view t) { return core::rogner(t).empty(); }

std::string cle_canal(core::Channel c) { return std::string(core::channel_text(c)); }

// ---- service tasks

Liaison nouvelle_liaison(std::optional<Recepteur<Evenement>>& recepteur, ContexteFenetre& fenetre) {
  auto [envoi, r] = canal<Evenement>();
  // Replaces any earlier receiver, so late events of a previous task cannot mix into the new
  // answer.
  recepteur.emplace(std::move(r));
  return Liaison{std::move(envoi), fenetre.repeindre()};
}

bool commencer(const std::string& texte, const char* rien, std::string& resultat, std::optional<std::string>& erreur,
               bool& en_cours, ContexteFenetre& fenetre) {
  // Leaves before anything is cleared: a blank text keeps the previous answer and error.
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

void appliquer_texte(std::string& resultat, std::optional<std::string>& erreur, Evenement evenement) {
  // Pieces are appended in order, "Bon" then "jour" giving "Bonjour". An error keeps the text
  // already received.
  if (auto t = std::get_if<evenement::Texte>(&evenement)) resultat += t->texte;
  else if (auto e = std::get_if<evenement::Erreur>(&evenement)) erreur = core::borne_texte(e->texte);
}

void tic_texte(std::optional<Recepteur<Evenement>>& recepteur, std::string& resultat,
               std::optional<std::string>& erreur) {
  const FinDrain fin = vider(recepteur, [&](Evenement ev) { appliquer_texte(resultat, erreur, std::move(ev)); });
  // Whitespace alone counts as no text; an error already reported is not overwritten.
  if (fin == FinDrain::Fin && !erreur && core::rogner(resultat).empty()) erreur = std::string(kReponseVide);
}

// ---- panel layout

void espace(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

std::string rogne(std::string_view texte) { return std::string(core::rogner(texte)); }

bool bouton(std::string_view libelle, const ecrans::Palette& palette, bool actif) {
  ImGui::BeginDisabled(!actif);
  bool clic = ecrans::bouton_accent(libelle, palette);
  ImGui::EndDisabled();
  ecrans::noter_widget(libelle);
  // Keeps the next item on the same row, so callers just draw buttons one after another.
  ImGui::SameLine();
  return clic && actif;
}

float hauteur_pied(bool ligne_erreur) {
  const float ecart = ImGui::GetStyle().ItemSpacing.y;
  // With a frame height of 20, a spacing of 4 and a text line of 14, this gives 4 + 20 + 12 = 36,
  // or 54 with the error line.
  return 4.0f + ImGui::GetFrameHeight() + 3.0f * ecart + (ligne_erreur ? ImGui::GetTextLineHeightWithSpacing() : 0.0f);
}

void copier(const ServicesEcran& s, ContexteFenetre& fenetre, std::string_view texte, bool fermer) {
  std::string statut;
  if (s.copier && s.copier(statut, texte)) {
    fenetre.statut = "Copie.";
    // The window closes only after a successful copy, so a failure stays readable.
    if (fermer) fenetre.fermer = true;
  } else if (!statut.empty()) {
    fenetre.statut = statut;
  }
}

void remplacer(const ServicesEcran& s, ContexteFenetre& fenetre, std::string_view texte) {
  if (s.remplacer) fenetre.statut = s.remplacer(fenetre.capturee, texte);
}

void pied_texte(const char* action, std::string_view resultat, bool complet, bool erreur, bool depuis_capture,
                bool& demarrer, ContexteFenetre& fenetre, const Cadre& c) {
  const ecrans::OffrePied offre = ecrans::offre_pied_traduire(complet, erreur, depuis_capture);
  if (bouton(action, c.palette)) demarrer = true;
  // The button comes before the key in the test: the other way round, pressing the key would skip
  // drawing it for that frame.
  if (offre.remplacer && (bouton("Remplacer", c.palette) || c.touches.valider))
    remplacer(c.services, fenetre, rogne(resultat));
  if (offre.copier && bouton("Copier", c.palette)) copier(c.services, fenetre, rogne(resultat), false);
}

}  // namespace vartel::coquille::vues
