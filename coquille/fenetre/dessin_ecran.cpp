/*
 * Draws one frame of the view that the screen state holds: dessiner_ecran finds the state's type
 * and calls the function that draws it. The text views put their body first and their buttons
 * after it. A click or key changes the state, calls a service, launches a request, or leaves a
 * wish in the window context: a status text, a close, another view. A receiver present in a
 * request's state means that the request is still running, which decides what the buttons offer.
 * Translate and rephrase gather their start flag while drawing and launch last, so the whole frame
 * reads one state.
 */
#include "fenetre/dessin_ecran.h"

#include <imgui.h>

#include <algorithm>

#include "donnees/journal_fichier.h"
#include "donnees/reglages.h"
#include "fenetre/dessin_compte.h"
#include "fenetre/dessin_reglages.h"
#include "fenetre/dessin_revision.h"
#include "fenetre/dessin_visite.h"
#include "fenetre/entree.h"
#include "fenetre/panneau_central.h"
#include "fenetre/superposition_zone.h"
#include "vartel/compte/maitrise.h"
#include "vartel/core/statistiques.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/tableau_journal.h"

namespace vartel::coquille {

namespace {

using ecrans::Palette;

// The empty item also takes the style's spacing after it, which hauteur_pied counts in.
void espace(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

std::string rogne(std::string_view texte) { return std::string(core::rogner(texte)); }

// A button of the footer row; a disabled one is drawn faded and never clicks.
bool bouton(std::string_view libelle, const Palette& palette, bool actif = true) {
  ImGui::BeginDisabled(!actif);
  bool clic = ecrans::bouton_accent(libelle, palette);
  ImGui::EndDisabled();
  ecrans::noter_widget(libelle);
  // Leaves the cursor on the row so that the next button lands beside this one; this holds after
  // the last button too.
  ImGui::SameLine();
  return clic && actif;
}

// The footer below a body: the gap, the 4-point space, the button row and, when there is
// one, the error line, each with the spacing between items.
float hauteur_pied(bool ligne_erreur) {
  // Three gaps: under the body, under the 4-point space and under the button row. With a spacing
  // of 8, a frame height of 20 and a text size of 14, the result is 4 + 20 + 24 = 48, or 48 + 22 =
  // 70 with the error line.
  const float ecart = ImGui::GetStyle().ItemSpacing.y;
  return 4.0f + ImGui::GetFrameHeight() + 3.0f * ecart + (ligne_erreur ? ImGui::GetTextLineHeightWithSpacing() : 0.0f);
}

// Without a copy service nothing changes. A failure that gives no reason leaves the old status in
// place, and the window closes only after a copy that worked.
void copier(const ServicesEcran& s, ContexteFenetre& fenetre, std::string_view texte, bool fermer) {
  std::string statut;
  if (s.copier && s.copier(statut, texte)) {
    fenetre.statut = "Copie.";
    if (fermer) fenetre.fermer = true;
  } else if (!statut.empty()) {
    fenetre.statut = statut;
  }
}

// The service's text replaces the status whatever the outcome was. The captured window may be
// absent and is passed on as it is.
void remplacer(const ServicesEcran& s, ContexteFenetre& fenetre, std::string_view texte) {
  if (s.remplacer) fenetre.statut = s.remplacer(fenetre.capturee, texte);
}

// Has two phases, told apart by en_cours: typing, then the result. lancer_corriger sets en_cours
// when the text is not blank, so the result phase is first drawn on the next frame.
void corriger(EtatCorriger& e, ContexteFenetre& fenetre, const Palette& p, const TouchesCadre& t,
              const ServicesEcran& s) {
  if (!e.en_cours) {
    ecrans::libelle("Colle ton texte à corriger", p.texte);
    espace(4.0f);
    corps_defilant("##corps_corriger", hauteur_pied(e.erreur.has_value()),
                    [&] { ecrans::corps_corriger_saisie(e.texte, e.focus_saisie); });
    espace(4.0f);
    // A correction that came back without text returns here with its error.
    if (e.erreur) ecrans::libelle(*e.erreur, p.accent_clair);
    // The button comes first in the test because the call also draws it: with the key first, the
    // button would vanish for the frame of the key press.
    if (bouton("Corriger", p) || t.demarrer) lancer_corriger(e, fenetre);
    if (bouton("Fermer", p)) fenetre.fermer = true;
    return;
  }
  const bool en_requete = e.recepteur.has_value();
  corps_defilant("##corps_corriger", hauteur_pied(e.erreur.has_value()), [&] {
    ecrans::corps_corriger_resultat(p, e.resultat, e.changements, en_requete, e.erreur);
  });
  espace(4.0f);
  if (e.erreur) ecrans::libelle(*e.erreur, p.accent_clair);
  // Only a complete, successful result is pasted back; copying may go on while it streams.
  const bool permis = ecrans::remplacer_corriger_permis(e.resultat, en_requete, e.erreur.has_value());
  // bouton holds back only clicks, so the validate key needs its own test of permis.
  if (bouton("Remplacer", p, permis) || (permis && t.valider)) remplacer(s, fenetre, e.resultat);
  if (bouton("Copier", p, !e.resultat.empty())) copier(s, fenetre, e.resultat, false);
  // Only the phase changes: resultat and erreur stay until the next start clears them, so an error
  // remains visible above the typing phase's buttons.
  if (bouton("Retour", p)) {
    e.en_cours = false;
    e.focus_saisie = true;
    fenetre.statut.reset();
  }
}

// The footer shared by translate and rephrase; `demarrer` is the start flag.
void pied_texte(const char* action, std::string_view resultat, bool complet, bool erreur, bool depuis_capture,
                bool& demarrer, ContexteFenetre& fenetre, const Palette& p, const TouchesCadre& t,
                const ServicesEcran& s) {
  const ecrans::OffrePied offre = ecrans::offre_pied_traduire(complet, erreur, depuis_capture);
  // The flag is only ever raised here, so a start already asked for by the key or the body is
  // kept.
  if (bouton(action, p)) demarrer = true;
  // A refused offer hides the button and also cuts off the validate key, since the offer is tested
  // first. The result is trimmed before it leaves.
  if (offre.remplacer && (bouton("Remplacer", p) || t.valider)) remplacer(s, fenetre, rogne(resultat));
  if (offre.copier && bouton("Copier", p)) copier(s, fenetre, rogne(resultat), false);
}

void traduire(EtatTraduire& e, ContexteFenetre& fenetre, const Palette& p, const TouchesCadre& t,
              const ServicesEcran& s) {
  const bool en_requete = e.recepteur.has_value();
  const bool complet = ecrans::resultat_complet(e.resultat, en_requete);
  // The start key is ignored once the result is complete; the footer's action button can still
  // start a new run.
  bool demarrer = t.demarrer && !complet;
  corps_defilant("corps", hauteur_pied(false), [&] {
    ecrans::corps_traduire(p, e.texte, e.depuis_capture, e.cible, e.resultat, en_requete, e.erreur, e.en_cours, demarrer,
                           [](core::Lang l) {
                             // Stored so that entrer_ecran finds the same target when the view is
                             // next opened.
                             REGLAGES().modifier([l](Reglages& r) { r.cible_traduction = std::string(core::lang_code(l)); });
                           });
  });
  espace(4.0f);
  pied_texte("Traduire", e.resultat, complet, e.erreur.has_value(), e.depuis_capture, demarrer, fenetre, p, t, s);
  // Started after the footer because lancer_traduire clears resultat, which the footer still
  // reads.
  if (demarrer) lancer_traduire(e, fenetre);
}

// Follows the same course as traduire, with the tone in place of the target language as the choice
// kept in the settings.
void reformuler(EtatReformuler& e, ContexteFenetre& fenetre, const Palette& p, const TouchesCadre& t,
                const ServicesEcran& s) {
  const bool en_requete = e.recepteur.has_value();
  const bool complet = ecrans::resultat_complet(e.resultat, en_requete);
  bool demarrer = t.demarrer && !complet;
  corps_defilant("corps", hauteur_pied(false), [&] {
    ecrans::corps_reformuler(p, e.texte, e.depuis_capture, e.ton, e.canal, e.consigne, e.resultat, en_requete, e.erreur,
                             e.en_cours, demarrer, [](core::Tone ton) {
                               REGLAGES().modifier([ton](Reglages& r) { r.ton = std::string(core::tone_text(ton)); });
                             });
  });
  espace(4.0f);
  pied_texte("Reformuler", e.resultat, complet, e.erreur.has_value(), e.depuis_capture, demarrer, fenetre, p, t, s);
  if (demarrer) lancer_reformuler(e, fenetre);
}

void image(EtatImage& e, ContexteFenetre& fenetre, const Palette& p, const TouchesCadre& t, const ServicesEcran& s) {
  // While a zone is being traced, dessiner_zone does all the drawing and receives Escape; nothing
  // below runs.
  if (std::holds_alternative<zone::Selection>(e.capture)) return dessiner_zone(e, fenetre, t.echap, s);
  // Not a way out: an error or a result in the state is still drawn below the source buttons.
  if (e.sans_image) {
    ecrans::libelle(e.image_trop_grande ? "Image trop grande pour être lue." : "Aucune zone choisie.", p.texte);
    ImGui::PushFont(ecrans::police(ecrans::Face::Reguliere, ecrans::kTaillePetite));
    ecrans::libelle(e.image_trop_grande ? "Copie une image plus petite, ou trace un rectangle autour du texte."
                                        : "Trace un rectangle autour du texte, ou copie une image.",
                    p.texte);
    ImGui::PopFont();
    espace(6.0f);
    ecrans::boutons_sources_image(
        p, [&] { if (s.capturer_zone) s.capturer_zone(e, fenetre); },
        [&] { if (s.lire_presse_papiers) s.lire_presse_papiers(e, fenetre); });
  }
  if (e.recepteur_ocr) {
    ImGui::PushFont(ecrans::police(ecrans::Face::Oblique));
    ecrans::libelle("Lecture de l'image sur ton ordinateur...", p.texte);
    ImGui::PopFont();
  }
  // The body appears as soon as the text request exists, even before its first words.
  if (!e.resultat.empty() || e.recepteur) {
    corps_defilant("##corps_image", 60.0f, [&] { ecrans::corps_image(p, e.resultat); });
  }
  if (e.erreur) ecrans::libelle(*e.erreur, p.accent_clair);
  // Waits for the end of the request, so that a partial text is not copied. The validate key
  // copies here and, if that works, closes the window, whereas in corriger and pied_texte it
  // pastes back.
  if (!e.resultat.empty() && !e.recepteur) {
    if (bouton("Copier", p) || t.valider) copier(s, fenetre, rogne(e.resultat), true);
  }
}

void question(EtatQuestion& e, ContexteFenetre& fenetre, const Palette& p, const ServicesEcran& s) {
  const bool en_requete = e.recepteur.has_value();
  // The input row below it sits at the window's bottom edge.
  const float hauteur = std::max(ImGui::GetContentRegionAvail().y - hauteur_pied(false), 120.0f);
  // The height is what the window has left less the footer, but at least 120: with a footer of 48,
  // 400 points give 352, while 150 give 120 rather than 102. EndChild must follow whatever
  // BeginChild returns, so no return may come between them.
  ImGui::BeginChild("##historique", ImVec2(0.0f, hauteur), false);
  const bool defile = ecrans::defiler_au_clavier();
  // Read before the history is drawn, while the scroll range is still that of the previous frame:
  // text added now could otherwise make a view at its bottom look scrolled up.
  const bool en_bas = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
  // The elements can point at tables inside e.historique, so it must not change while they are
  // drawn; envoyer_question, which appends to it, is called last.
  const auto a_copier = ecrans::corps_question_historique(p, elements_question(e.historique), en_requete, e.erreur);
  // The history sticks to its bottom while the answer grows, unless a scroll key moved it.
  if (en_bas && !defile) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  if (a_copier) copier(s, fenetre, rogne(*a_copier), false);
  espace(4.0f);
  bool envoyer = false;
  ecrans::ligne_question(p, e.saisie, e.focus_saisie, en_requete, envoyer);
  if (envoyer) envoyer_question(e, fenetre);
}

// The account's figures are taken as they are, while the device's go through maitrise_appareil. If
// neither alternative matches, the default source is returned.
ecrans::SourceMaitrise source_maitrise(const SourceMaitrise& m) {
  ecrans::SourceMaitrise s;
  if (auto c = std::get_if<maitrise::Compte>(&m)) {
    s = {ecrans::SourceMaitrise::Genre::Compte, c->figures.regles, c->figures.maitrisees, c->figures.part};
  } else if (auto a = std::get_if<maitrise::Appareil>(&m)) {
    s = ecrans::maitrise_appareil(a->figures);
  }
  return s;
}

// The entries and trends stay as entrer_journal loaded them. The weekly groups are worked out
// again on each frame, so they follow the current date while the view stays open.
void journal(EtatJournal& e, ContexteFenetre& fenetre, const Palette& p) {
  // The mastery fetch: polled once a frame; a value with figures switches to the account's.
  if (auto figures = compte::relever_maitrise(e.recepteur)) e.maitrise = maitrise::Compte{*figures};
  const auto semaine = core::week_groups(e.entrees, date_maintenant());
  // The button row sits at the bottom, as the other views' footers do.
  corps_defilant("##tableau", ImGui::GetFrameHeightWithSpacing(),
                  [&] { ecrans::tableau_de_bord(p, e.entrees, e.tendances, source_maitrise(e.maitrise), semaine); });
  // The other view is only asked for through vue_demandee, so e is not replaced while it is being
  // drawn.
  switch (ecrans::boutons_journal(p)) {
    case ecrans::ActionJournal::Reviser: fenetre.vue_demandee = static_cast<uint8_t>(Vue::reviser); break;
    case ecrans::ActionJournal::Reglages: fenetre.vue_demandee = static_cast<uint8_t>(Vue::reglages); break;
    case ecrans::ActionJournal::Fermer: fenetre.fermer = true; break;
    case ecrans::ActionJournal::Aucune: break;
  }
}

}  // namespace

// The drawing functions return nothing, so the comma runs one and then yields true.
// dessiner_visite calls back into this function for the view of its current step.
bool dessiner_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const Palette& palette, const TouchesCadre& touches,
                    const ServicesEcran& services) {
  if (auto e = ecran.si<EtatCorriger>()) return corriger(*e, fenetre, palette, touches, services), true;
  if (auto e = ecran.si<EtatTraduire>()) return traduire(*e, fenetre, palette, touches, services), true;
  if (auto e = ecran.si<EtatReformuler>()) return reformuler(*e, fenetre, palette, touches, services), true;
  if (auto e = ecran.si<EtatImage>()) return image(*e, fenetre, palette, touches, services), true;
  if (auto e = ecran.si<EtatQuestion>()) return question(*e, fenetre, palette, services), true;
  if (auto e = ecran.si<EtatJournal>()) return journal(*e, fenetre, palette), true;
  if (auto e = ecran.si<EtatCompte>()) return dessiner_compte(*e, fenetre, palette, services), true;
  if (auto e = ecran.si<EtatAccueil>()) return dessiner_accueil(*e, fenetre, palette, touches.entree_libre, services), true;
  if (auto e = ecran.si<EtatReglages>()) return dessiner_reglages(*e, fenetre, palette, touches), true;
  if (auto e = ecran.si<Revision>()) return dessiner_revision(*e, fenetre, palette, touches), true;
  if (auto e = ecran.si<Visite>()) return dessiner_visite(*e, fenetre, palette, touches, services), true;
  return false;
}

}  // namespace vartel::coquille
