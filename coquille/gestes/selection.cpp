#include "gestes/selection.h"

#include <algorithm>

#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

using namespace std::chrono_literals;
using plateforme::IdFenetre;

std::atomic<IdFenetre> FENETRE_CIBLE{0};

namespace {

constexpr auto ATTENTE_COPIE = 600ms;
constexpr auto PAS_ATTENTE = 20ms;

bool blanc(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// What a password entry exports instead of its text (GTK gives "●●●●" as PRIMARY).
bool masque_de_mot_de_passe(std::string_view s) {
  static constexpr std::string_view PUCES[] = {"\u25CF", "\u2022", "\u2219", "\u26AB", "\u25AA", "\u2027"};
  if (s.empty()) return false;
  while (!s.empty()) {
    auto puce = std::find_if(std::begin(PUCES), std::end(PUCES), [&](std::string_view p) { return s.starts_with(p); });
    if (puce == std::end(PUCES)) return false;
    s.remove_prefix(puce->size());
  }
  return true;
}

// Title, program and privilege of the window in front.
FenetreCapturee decrire(Bureau& b, IdFenetre f) {
  FenetreCapturee c;
  if (!f || !b.fenetres) return c;
  c.titre = b.fenetres->titre(f);
  if (auto pid = b.fenetres->processus(f)) {
    c.exe = b.fenetres->executable(*pid);
    if (b.fenetres->privilege_superieur(*pid) == true) c.genre = GenreFenetre::Administrateur;
  }
  if (c.genre == GenreFenetre::Lisible && b.fenetres->est_terminal(f)) c.genre = GenreFenetre::Terminal;
  return c;
}

// Ctrl+C into the window in front, then the clipboard's new text. The user's clipboard
// goes back when the copy changed it and nobody wrote it since.
std::string copier_selection(Bureau& b, FenetreCapturee& fenetre) {
  if (!b.presse_papiers || !b.clavier) return {};
  auto& pp = *b.presse_papiers;
  auto copie = pp.sauver();
  // Still held after the wait, the user's modifiers would turn Ctrl+C into another shortcut.
  if (!b.clavier->relacher_modificateurs().ok()) return {};
  auto copiee = copier_par_touches(b);
  if (!copiee) return {};
  std::string texte;
  if (copiee->lu.prive || masque_de_mot_de_passe(copiee->lu.texte))
    fenetre.genre = GenreFenetre::MotDePasse;
  else
    texte = std::move(copiee->lu.texte);
  if (copie && pp.numero_sequence() == copiee->numero) (void)pp.restaurer(*copie);
  return texte;
}

}  // namespace

std::optional<CopieTouches> copier_par_touches(Bureau& b) {
  if (!b.presse_papiers || !b.clavier) return std::nullopt;
  auto& pp = *b.presse_papiers;
  const auto avant = pp.numero_sequence();
  if (!b.clavier->envoyer_ctrl_touche('C').ok()) return std::nullopt;
  auto limite = b.horloge->maintenant() + ATTENTE_COPIE;
  while (pp.numero_sequence() == avant && b.horloge->maintenant() < limite) b.horloge->dormir(PAS_ATTENTE);
  // A copy that changed nothing selected nothing: the old clipboard is not the selection.
  CopieTouches copiee;
  copiee.numero = pp.numero_sequence();
  if (copiee.numero == avant) return std::nullopt;
  if (auto lu = pp.lire_texte(); lu.ok()) copiee.lu = std::move(*lu);
  return copiee;
}

SelectionLue lire_selection(Bureau& b) {
  IdFenetre f = b.fenetres ? b.fenetres->fenetre_avant() : 0;
  FENETRE_CIBLE.exchange(f);
  SelectionLue lu{decrire(b, f), {}, std::nullopt};
  if (lu.fenetre.genre == GenreFenetre::Administrateur) {
    lu.statut = STATUT_ADMINISTRATEUR;
    return lu;
  }
  // The highlighted text of that window's program needs no keystroke.
  if (f && b.primaire) {
    auto primaire = b.primaire->lire(f);
    if (primaire.ok() && *primaire && masque_de_mot_de_passe(**primaire)) {
      lu.fenetre.genre = GenreFenetre::MotDePasse;
      lu.statut = STATUT_MOT_DE_PASSE;
      return lu;
    }
    if (primaire.ok() && *primaire && !blanc(**primaire)) {
      lu.texte = std::move(**primaire);
      return lu;
    }
  }
  // In a terminal Ctrl+C interrupts the running program.
  if (lu.fenetre.genre == GenreFenetre::Terminal) {
    lu.statut = STATUT_TERMINAL;
    return lu;
  }
  lu.texte = copier_selection(b, lu.fenetre);
  if (lu.fenetre.genre == GenreFenetre::MotDePasse) {
    lu.texte.clear();
    lu.statut = STATUT_MOT_DE_PASSE;
  }
  return lu;
}

Capture capturer_pour_vue(Bureau& b, Vue vue, bool capture) {
  if (!capture || (vue != Vue::corriger && vue != Vue::traduire && vue != Vue::reformuler)) return {};
  // Our own panel in front: its text is not a selection to work on, and Ctrl+C there would
  // copy from the view the user is looking at.
  if (b.fenetres) {
    IdFenetre f = b.fenetres->fenetre_avant();
    if (auto pid = f ? b.fenetres->processus(f) : std::nullopt; pid && *pid == plateforme::identifiant_processus())
      return {std::nullopt, {}, std::nullopt, true};
  }
  SelectionLue lu = lire_selection(b);
  lu.fenetre.selection = lu.texte;
  return {lu.fenetre, std::move(lu.texte), std::move(lu.statut)};
}

}  // namespace vartel::coquille
