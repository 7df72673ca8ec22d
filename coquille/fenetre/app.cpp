// Sections: the frame's panel keys · opening a view · the theme, the shortcut presses and the
// hand-off requests · the window's size, place and visibility · the panel keys grabbed for the
// desktop and the shortcut capture · drawing the view or the zone overlay · the frame · the
// update notice · showing and pacing.
#include "fenetre/app.h"

#include <algorithm>

#include <imgui.h>

#include "donnees/donnees.h"
#include "donnees/reglages.h"
#include "fenetre/ecran.h"
#include "fenetre/panneau_central.h"
#include "fenetre/trace_cadres.h"
#include "fenetre/vues/zone_capture.h"
#include "instance/instance.h"
#include "vartel/base/diagnostic.h"
#include "vartel/compte/session.h"
#include "vartel/ecrans/captures_raccourcis.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/porte_connexion.h"
#include "vartel/ecrans/theme.h"
#include "vartel/maj/etat_maj.h"

namespace vartel::coquille {

namespace {

bool commence_par(std::string_view t, std::string_view debut) { return t.substr(0, debut.size()) == debut; }

std::optional<Vue> vue_de_demande(const std::string& texte) {
  for (Vue v : {Vue::compte, Vue::visite, Vue::reglages, Vue::journal, Vue::reviser, Vue::accueil})
    if (texte == nom_vue(v)) return v;
  if (auto g = geste_depuis_nom(texte)) return vue_du_geste(*g);
  return std::nullopt;
}

bool en_superposition(const EtatEcran& ecran) {
  auto i = ecran.si<EtatImage>();
  return i && std::holds_alternative<zone::Selection>(i->capture);
}

bool attend_capture(const EtatEcran& ecran) {
  auto i = ecran.si<EtatImage>();
  return i && std::holds_alternative<zone::Attente>(i->capture);
}

}  // namespace

std::vector<EvenementTouche> App::evenements_touches() const {
  std::vector<EvenementTouche> v;
  for (const auto& t : touches_.cadre()) {
    if (t.repetition) continue;
    auto mods = (t.shift ? plateforme::MOD_SHIFT : 0) | (t.ctrl ? plateforme::MOD_CTRL : 0) |
                (t.alt ? plateforme::MOD_ALT : 0) | (t.super ? plateforme::MOD_SUPER : 0);
    v.push_back({t.code, true, static_cast<uint8_t>(mods)});
  }
  return v;
}

App::App(Recepteur<std::string> demandes, std::optional<Vue> vue, std::unique_ptr<RegistreRaccourcis> raccourcis,
         std::optional<Recepteur<plateforme::PressionRaccourci>> pressions, ServicesApp services,
         plateforme::CommandesFenetre& commandes)
    : demandes_(std::move(demandes)),
      ecran_(EtatEcran::nouveau(Vue::corriger)),
      raccourcis_(std::move(raccourcis)),
      pressions_(std::move(pressions)),
      services_(std::move(services)) {
  fenetre_.ctx = &commandes;
  fenetre_.raccourcis = raccourcis_.get();
  fenetre_.raccourcis_en_attente = &raccourcis_en_attente_;
  jeton_present_ = compte::jeton_acces().has_value();
  // Tab is ours (every button and field, across the view's areas): the toolkit's own, which
  // only cycles the text fields of one area, never sees it.
  if (ImGui::GetCurrentContext()) ImGui::GetIO().KeyMap[ImGuiKey_Tab] = -1;
  if (services_.creer_zone)
    zone_ = creer_zone(services_.creer_zone, raccourcis_.get(), jeton_present_, services_.zone);
  suivre_theme_systeme();
  if (vue) {
    lancer(*vue, true);
  } else {
    masquer_dans_ = 2;  // shown for two frames, then hidden
  }
}

App::~App() { quitter_ecran(ecran_); }

void App::lancer(Vue vue, bool capture) {
  std::string texte;
  // A status belongs to the view it was said in.
  fenetre_.statut.reset();
  fenetre_.capturee.reset();
  if (services_.capturer) {
    auto lue = services_.capturer(vue, capture);
    // Over our own panel nothing is read: the same gesture keeps the view on screen,
    // another opens empty.
    if (lue.notre_fenetre && vue == vue_courante_) return;
    texte = std::move(lue.texte);
    fenetre_.capturee = std::move(lue.capturee);
    if (lue.statut) fenetre_.statut = std::move(lue.statut);
  }
  // An overlay left behind would keep the window full screen over the desktop.
  if (en_superposition(ecran_)) quitter_zone(*ecran_.si<EtatImage>(), fenetre_);
  quitter_ecran(ecran_);
  ecran_ = EtatEcran::nouveau(vue);
  vue_courante_ = vue;
  ecrans::oublier_focus();
  entrer_ecran(ecran_, fenetre_, std::move(texte));
  afficher_ = true;
}

void App::suivre_theme_systeme() {
  bool sombre = services_.theme_sombre ? services_.theme_sombre().value_or(sombre_) : sombre_;
  if (theme_applique_ == sombre) return;
  theme_applique_ = sombre;
  sombre_ = fenetre_.sombre = sombre;
  if (ImGui::GetCurrentContext()) ImGui::GetStyle() = ecrans::visuels_theme(ImGui::GetStyle(), sombre);
}

// A grabbed panel key reaches the frame as if typed in the panel; gesture presses are
// served after the frame's other inputs.
std::vector<Geste> App::prendre_pressions() {
  std::vector<Geste> gestes;
  if (!raccourcis_ || !pressions_) return gestes;
  for (auto p = pressions_->essayer_recevoir(); p.ok(); p = pressions_->essayer_recevoir()) {
    auto saisie = std::find_if(touches_saisies_.begin(), touches_saisies_.end(),
                               [&](const Raccourci& r) { return r.identifiant() == p->identifiant; });
    if (saisie != touches_saisies_.end()) {
      const auto m = saisie->modificateurs;
      touches_.pousser({saisie->touche, (m & plateforme::MOD_CTRL) != 0, (m & plateforme::MOD_ALT) != 0,
                        (m & plateforme::MOD_SHIFT) != 0, (m & plateforme::MOD_SUPER) != 0, false});
    } else if (auto g = geste_de_pression(*raccourcis_, *p); g && !raccourcis_suspendus_) {
      gestes.push_back(*g);
    }
  }
  return gestes;
}

void App::servir_raccourcis(const std::vector<Geste>& gestes) {
  for (Geste g : gestes) {
    if (auto v = ecran_.si<Visite>(); v && v->index + 1 >= v->total && !v->finie) v->terminer(fenetre_, false);
    lancer(vue_du_geste(g), true);
  }
}

void App::servir_demandes() {
  for (auto d = demandes_.essayer_recevoir(); d.ok(); d = demandes_.essayer_recevoir()) {
    // The uninstaller's request: end as the tray's quit item does.
    if (*d == kDemandeQuitter) {
      if (fenetre_.ctx) fenetre_.ctx->fermer();
      return;
    }
    if (auto v = vue_de_demande(*d)) {
      lancer(*v, true);
    } else {
      lancer(Vue::corriger, false);  // "ouvrir" and anything else
    }
  }
}

void App::suivre_fenetre(plateforme::CommandesFenetre& c) {
  auto taille = taille_fenetre(ecran_, vue_courante_);
  if (fenetre_.redimensionner) {
    fenetre_.redimensionner = false;
    taille_.reset();
  }
  if (std::exchange(fenetre_.reafficher, false)) afficher_ = true;
  // The overlay has its own size, the desktop's; the view's comes back when it leaves.
  if (!en_superposition(ecran_) && (!taille_ || *taille_ != taille)) {
    c.taille(taille);
    taille_ = taille;
  }
  std::string titre = "Vartel - " + std::string(titre_ecran(ecran_));
  if (titre != titre_) {
    c.titre(titre);
    titre_ = titre;
  }
  if (afficher_ && (attend_capture(ecran_) || en_superposition(ecran_))) {
    // The image view has just hidden the window for its screenshot: it stays hidden, or,
    // when the first frame came after the screenshot's deadline, it already covers the
    // desktop and must not move to the pointer.
    afficher_ = false;
    masquer_dans_ = 0;
  }
  // This frame's activation style goes to the window before it is shown and focused: a
  // view that takes the keyboard right after one that did not would be refused the focus.
  if (afficher_) sans_activation_ = 2;
  uint8_t sans = ecran_.sans_clavier() ? 1 : 0;
  if (sans != sans_activation_) {
    c.sans_activation(sans == 1);
    sans_activation_ = sans;
  }
  if (afficher_) {
    masquer_dans_ = 0;
    if (auto p = c.pointeur()) {
      float echelle = c.pixels_par_point();
      c.position({p->x / echelle, p->y / echelle});
    }
    montrer(c, true);
    if (!ecran_.sans_clavier()) c.focus();
    afficher_ = false;
  }
  if (masquer_dans_ > 0) {
    if (--masquer_dans_ == 0) {
      montrer(c, false);
    } else {
      c.repeindre();
    }
  }
}

// Over a captured text the panel is shown without the keyboard, which stays with the
// source; its two keys are grabbed for the desktop meanwhile (every other key still goes
// to the source), and given back once it hides or takes the focus.
void App::suivre_touches_saisies(plateforme::CommandesFenetre& c) {
  std::vector<Raccourci> voulues;
  if (raccourcis_ && raccourcis_->gestionnaire && fenetre_.visible && fenetre_.capturee && !c.focalisee() &&
      !en_superposition(ecran_)) {
    for (const auto& r : {fenetre_.touches.valider.value_or(Raccourci{plateforme::MOD_CTRL, "Enter"}),
                          fenetre_.touches.fermer.value_or(Raccourci{0, "Escape"})}) {
      // A gesture's own shortcut is never taken from it.
      const bool d_un_geste = std::any_of(raccourcis_->carte.begin(), raccourcis_->carte.end(),
                                          [&](const auto& g) { return g.second == r; });
      if (!d_un_geste && std::find(voulues.begin(), voulues.end(), r) == voulues.end()) voulues.push_back(r);
    }
  }
  if (voulues == touches_saisies_) return;
  auto& gestionnaire = *raccourcis_->gestionnaire;
  for (const auto& r : touches_saisies_)
    if (std::find(voulues.begin(), voulues.end(), r) == voulues.end()) (void)gestionnaire.desenregistrer(r);
  std::vector<Raccourci> saisies;
  for (const auto& r : voulues) {
    const bool deja = std::find(touches_saisies_.begin(), touches_saisies_.end(), r) != touches_saisies_.end();
    if (deja || gestionnaire.enregistrer(r).ok()) saisies.push_back(r);
  }
  touches_saisies_ = std::move(saisies);
}

// While the settings view captures a combination, the gestures' grabs are let go: their
// keys reach the capture (and its conflict check) instead of opening a gesture over it.
// Taken again when the capture ends, or the window hides or loses the keyboard.
void App::suivre_capture_raccourci(plateforme::CommandesFenetre& c) {
  const bool voulu = fenetre_.visible && !fenetre_.fermer && c.focalisee() && capture_en_cours(ecran_);
  if (!raccourcis_ || voulu == raccourcis_suspendus_) return;
  suspendre_raccourcis(*raccourcis_, voulu);
  raccourcis_suspendus_ = voulu;
}

void App::dessiner() {
  const auto p = ecrans::palette(sombre_);
  const ImGuiIO& io = ImGui::GetIO();
  PanneauCentral panneau("central", p);
  const auto evenements = evenements_touches();
  TouchesCadre touches;
  touches.valider = touche_valider_pressee(evenements, fenetre_.touches);
  touches.demarrer = std::any_of(evenements.begin(), evenements.end(), [](const EvenementTouche& e) {
    return e.presse && (e.code == "Enter" || e.code == "NumpadEnter") && (e.modificateurs & plateforme::MOD_CTRL);
  });
  touches.fermer = !capture_en_cours(ecran_) && touche_fermer_pressee(evenements, fenetre_.touches);
  touches.entree = touches_.pressee("Enter") || touches_.pressee("NumpadEnter");
  // Tab, the focus ring and the scroll keys; a key being captured in the settings is no move.
  ecrans::debut_clavier(capture_en_cours(ecran_) ? ecrans::ClavierCadre{} : ecrans::clavier_du_cadre(touches_.cadre()),
                        p.accent);
  // A focused button takes Enter for itself.
  touches.entree_libre = touches.entree && !ImGui::IsAnyItemActive() && !ecrans::focus_sur_bouton();
  touches.pression = ecrans::premiere_pression(touches_.cadre());
  // The status line keeps its rows below the view.
  const float bas = (avis_maj_ || fenetre_.statut) ? 2 * ImGui::GetTextLineHeightWithSpacing() + 8 : 0.0f;
  ecrans::PageFenetre page;
  page.titre_vue = std::string(titre_ecran(ecran_));
  page.vue_geste = est_geste(vue_courante_);
  page.vue_sans_entree = vue_courante_ == Vue::compte || vue_courante_ == Vue::accueil;
  page.jeton_present = jeton_present_;
  if (auto cache = verrou_nom_affiche(); cache.nom) page.nom_en_cache = ecrans::NomAffiche{cache.nom->email, cache.nom->nom};
  ecrans::ContextePorte porte{&fenetre_.statut, &fenetre_.fermer, [this](const std::string& texte) {
                                std::string statut;
                                return services_.ecran.copier && services_.ecran.copier(statut, texte);
                              }};
  // The header row, then the view, or the sign-in gate in front of a gesture view.
  const bool vers_compte = ecrans::porte_connexion(page, p, porte, [&] {
    dessiner_vue(ecran_, fenetre_, p, touches, services_.ecran, ImGui::GetContentRegionAvail().y - bas);
  });
  if (vers_compte) fenetre_.vue_demandee = static_cast<uint8_t>(Vue::compte);
  if (avis_maj_ || fenetre_.statut) {
    ImGui::SetCursorPosY(io.DisplaySize.y - 2 * ImGui::GetTextLineHeightWithSpacing() - 8);
    if (avis_maj_) ecrans::libelle(*avis_maj_, p.texte);
    if (fenetre_.statut) ecrans::libelle(*fenetre_.statut, p.texte);
  }
  ecrans::fin_clavier();
}

void App::dessiner_superposition() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("zone", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
  TouchesCadre touches;
  const auto evenements = evenements_touches();
  touches.echap = std::any_of(evenements.begin(), evenements.end(),
                              [](const EvenementTouche& e) { return e.presse && e.code == "Escape"; });
  dessiner_ecran(ecran_, fenetre_, ecrans::palette(sombre_), touches, services_.ecran);
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void App::cadre(plateforme::CommandesFenetre& c) {
  fenetre_.ctx = &c;
  const auto gestes = prendre_pressions();
  touches_.nouveau_cadre();
  suivre_theme_systeme();
  jeton_present_ = compte::jeton_acces().has_value();
  servir_raccourcis(gestes);
  servir_demandes();
  suivre_zone();
  // A settings change that waits for another process's hold on the file is said here.
  if (auto dit = REGLAGES().prendre_avertissement()) fenetre_.statut = std::move(*dit);
  tic_ecran(ecran_, fenetre_, services_.tic);
  if (auto etat = maj::prendre_etat_maj()) annoncer_maj(std::move(*etat));
  suivre_fenetre(c);
  if (en_superposition(ecran_)) {
    suivre_touches_saisies(c);
    dessiner_superposition();
    c.repeindre_dans(std::chrono::milliseconds(30));
    tracer_cadre(ecran_, fenetre_.visible, fenetre_.statut);
    return;
  }
  fenetre_.touches = touches_panneau_actuelles();
  if (!capture_en_cours(ecran_) && touche_fermer_pressee(evenements_touches(), fenetre_.touches)) fenetre_.fermer = true;
  dessiner();
  if (uint8_t v = std::exchange(fenetre_.vue_demandee, kAucuneVue); v != kAucuneVue) lancer(static_cast<Vue>(v), false);
  // Before the changes: an accepted capture ends here, and its change is registered over
  // the gestures' grabs taken again.
  suivre_capture_raccourci(c);
  if (appliquer_changements_en_attente(raccourcis_.get(), raccourcis_en_attente_) && zone_) renommer_gestes(*zone_, raccourcis_.get());
  if (std::exchange(fenetre_.fermer, false)) montrer(c, false);
  suivre_touches_saisies(c);
  demander_prochain_cadre(c);
  // A field reached by Tab, or a scroll key, shows at the next frame.
  if (ecrans::clavier_attend_cadre()) c.repeindre();
  tracer_cadre(ecran_, fenetre_.visible, fenetre_.statut);
}

void App::annoncer_maj(std::string etat) {
  if (!commence_par(etat, "Vartel est à jour") && !commence_par(etat, "Mise à jour impossible")) {
    avis_maj_ = std::move(etat);
    return;
  }
  // The answer to "Rechercher les mises à jour": on the status line of the panel on screen;
  // hidden, a status line would only show under some later view, so a notice says it now.
  if (!fenetre_.visible && services_.notifier) {
    auto montre = services_.notifier({"Vartel", "Mises à jour", etat});
    if (montre.ok()) return;
    signaler("notification", montre.erreur());
  }
  fenetre_.statut = std::move(etat);
}

void App::montrer(plateforme::CommandesFenetre& c, bool oui) {
  // What the view still holds unsaved (typed style examples) goes to disk on every hide.
  if (!oui) quitter_ecran(ecran_);
  fenetre_.ctx = &c;
  fenetre_.montrer(oui);
}

// Shown, the loop polls every 120 ms. Hidden and idle it sleeps until an event or a repaint
// request (task threads, shortcuts, the hand-off watcher), or the screenshot wait of a zone.
void App::demander_prochain_cadre(plateforme::CommandesFenetre& c) {
  if (fenetre_.visible) {
    c.repeindre_dans(std::chrono::milliseconds(120));
    return;
  }
  if (auto i = ecran_.si<EtatImage>())
    if (auto attente = std::get_if<zone::Attente>(&i->capture)) {
      auto reste = std::chrono::ceil<std::chrono::milliseconds>(attente->echeance - std::chrono::steady_clock::now());
      c.repeindre_dans(std::max(reste, std::chrono::milliseconds(0)));
    }
}

}  // namespace vartel::coquille
