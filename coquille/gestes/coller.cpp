#include "gestes/coller.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "vartel/base/environnement.h"

namespace vartel::coquille {

using namespace std::chrono_literals;

namespace {

constexpr auto ATTENTE_PREMIER_PLAN = 500ms;
constexpr auto PAS_ATTENTE = 20ms;
constexpr auto AVANT_COLLAGE = 60ms;
constexpr auto APRES_COLLAGE = 300ms;
constexpr auto ATTENTE_LECTURE = 700ms;
// How long a target may take to let its selection go once it fetched the paste.
constexpr auto ATTENTE_EFFET = 200ms;
constexpr const char* COPIE = "Copie, colle avec Ctrl+V";
constexpr const char* INDISPONIBLE = "Presse-papiers indisponible.";

bool blanc(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool utf8_valide(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Waits for the window to be in front: checked at once, then every 20 ms; the check made
// when the deadline passes still counts.
bool attendre_premier_plan(Bureau& b, plateforme::IdFenetre cible) {
  auto limite = b.horloge->maintenant() + ATTENTE_PREMIER_PLAN;
  for (;;) {
    if (b.fenetres->fenetre_avant() == cible) return true;
    if (b.horloge->maintenant() >= limite) return false;
    b.horloge->dormir(PAS_ATTENTE);
  }
}

// Waits for a program to fetch our clipboard (the count moves past `servies`), until `limite`.
bool attendre_lecture(Bureau& b, std::uint64_t servies, Horloge::Instant limite) {
  auto& pp = *b.presse_papiers;
  while (pp.lectures_servies() == servies && b.horloge->maintenant() < limite) b.horloge->dormir(PAS_ATTENTE);
  return pp.lectures_servies() != servies;
}

// The target's selection as its PRIMARY shows it; none when its program does not own
// PRIMARY (it let its selection go, or never offers one).
std::optional<std::string> primaire_de(Bureau& b, plateforme::IdFenetre cible) {
  if (!b.primaire) return std::nullopt;
  auto lue = b.primaire->lire(cible);
  if (!lue.ok() || !*lue) return std::nullopt;
  return std::move(**lue);
}

// Before any paste: the target still has exactly the text read at the capture selected.
// Typing into the source while the answer streamed replaces that selection, and a paste
// would then go beside the typed text. PRIMARY says at once when another text is
// selected; only a copy tells the rest, since some programs (browsers) keep offering as
// PRIMARY a selection they no longer have.
bool toujours_choisie(Bureau& b, plateforme::IdFenetre cible, const FenetreCapturee& capturee,
                      const std::optional<std::string>& primaire) {
  if (capturee.selection.empty()) return false;
  if (primaire && *primaire != capturee.selection) return false;
  auto copiee = copier_par_touches(b);
  return copiee && copiee->lu.texte == capturee.selection;
}

// After a fetched paste: the captured selection is gone or replaced. A target that fetched
// the text but did not insert it (read-only) still has it selected. PRIMARY that was the
// captured text and changes proves it at once; otherwise a copy: nothing to copy, or
// another text, is a selection gone.
bool choix_remplace(Bureau& b, plateforme::IdFenetre cible, const FenetreCapturee& capturee,
                    const std::optional<std::string>& primaire_avant) {
  if (primaire_avant == capturee.selection) {
    const auto limite = b.horloge->maintenant() + ATTENTE_EFFET;
    for (;;) {
      if (primaire_de(b, cible) != capturee.selection) return true;
      if (b.horloge->maintenant() >= limite) break;
      b.horloge->dormir(PAS_ATTENTE);
    }
  }
  auto copiee = copier_par_touches(b);
  return !copiee || copiee->lu.texte != capturee.selection;
}

// Tk on X11 pastes at its cursor and leaves the selection where it is: the selection is
// deleted first, and only while it is still exactly the text read at the capture, so that
// the key never removes anything else. An empty paste goes first: a target that ignores
// Ctrl+V must not be left with its text deleted, and one whose paste replaces the selection
// itself (its own bindings) has no selection left after it and gets no Delete. None: go on
// with the paste of `texte`; otherwise the status, `texte` being left on the clipboard.
std::optional<std::string> preparer_collage(Bureau& b, plateforme::IdFenetre cible, const FenetreCapturee& capturee,
                                            std::string_view texte) {
  if (!b.primaire || !b.primaire->colle_a_cote(cible)) return std::nullopt;
  auto& pp = *b.presse_papiers;
  auto servies = pp.lectures_servies();
  bool prend = pp.ecrire_texte("", true).ok() && b.clavier->envoyer_ctrl_touche('V').ok() &&
               attendre_lecture(b, servies, b.horloge->maintenant() + APRES_COLLAGE + ATTENTE_LECTURE);
  // The result goes back on the clipboard before any key can remove the selection.
  if (!pp.ecrire_texte(texte, true).ok()) return INDISPONIBLE;
  if (!prend) return COPIE;
  if (primaire_de(b, cible) == capturee.selection && !b.clavier->envoyer_effacer().ok()) return COPIE;
  return std::nullopt;
}

// The result is on the clipboard and the target in front: checks that the selection is the
// one read, types the paste, waits for the target to fetch the text and checks that the
// selection went. Whenever that cannot be told, the result is left on the clipboard.
std::string coller_dans(Bureau& b, plateforme::IdFenetre cible, const FenetreCapturee& capturee, std::string_view texte,
                        const std::optional<plateforme::InstantanePressePapiers>& copie) {
  auto& pp = *b.presse_papiers;
  b.horloge->dormir(AVANT_COLLAGE);
  // Keys the user still holds would turn Ctrl+V into another shortcut.
  if (!b.clavier->relacher_modificateurs().ok()) return COPIE;
  const auto primaire_avant = primaire_de(b, cible);
  const bool choisie = toujours_choisie(b, cible, capturee, primaire_avant);
  // The check's copy took the clipboard.
  if (!pp.ecrire_texte(texte, true).ok()) return INDISPONIBLE;
  if (!choisie) return COPIE;
  if (auto statut = preparer_collage(b, cible, capturee, texte)) return *statut;
  auto apres_ecriture = pp.numero_sequence();
  auto servies = pp.lectures_servies();
  (void)b.clavier->envoyer_ctrl_touche('V');
  b.horloge->dormir(APRES_COLLAGE);
  // A program that has not fetched the text yet would paste the restored clipboard; one
  // that never fetched it pasted nothing, and the result must stay at hand.
  if (!attendre_lecture(b, servies, b.horloge->maintenant() + ATTENTE_LECTURE)) return COPIE;
  // Somebody wrote the clipboard during the paste: that content is kept.
  const bool ecrit_pendant = pp.numero_sequence() != apres_ecriture;
  if (!choix_remplace(b, cible, capturee, primaire_avant)) {
    if (!pp.ecrire_texte(texte, true).ok()) return INDISPONIBLE;
    return COPIE;
  }
  if (copie && !ecrit_pendant) (void)pp.restaurer(*copie);
  return "Remplace.";
}

}  // namespace

std::optional<std::string> lire_variable_env(const char* nom) {
  const auto v = lire_environnement(nom);
  if (!v || !utf8_valide(*v)) return std::nullopt;
  std::string_view s = *v;
  auto espace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && espace(s.front())) s.remove_prefix(1);
  while (!s.empty() && espace(s.back())) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

ServeurAffichage serveur_affichage() {
  auto session = lire_variable_env("XDG_SESSION_TYPE");
  if (session == "x11") return ServeurAffichage::X11;
  if (session == "wayland") return ServeurAffichage::Wayland;
  if (lire_variable_env("WAYLAND_DISPLAY")) return ServeurAffichage::Wayland;
  return lire_variable_env("DISPLAY") ? ServeurAffichage::X11 : ServeurAffichage::Aucun;
}

bool copier_texte(Bureau& b, std::string& statut, std::string_view texte) {
  if (!b.presse_papiers) {
    statut = "Presse-papiers indisponible : pas de presse-papiers";
    return false;
  }
  auto r = b.presse_papiers->ecrire_texte(texte);
  if (!r.ok()) {
    statut = "Presse-papiers indisponible : " + r.erreur();
    return false;
  }
  return true;
}

std::string remplacer_selection(Bureau& b, const std::optional<FenetreCapturee>& capturee, std::string_view texte) {
  if (texte.empty()) return "Rien à remplacer.";
  if (!capturee) {
    std::string statut;
    if (!copier_texte(b, statut, texte)) return statut;
    return serveur_affichage() == ServeurAffichage::Wayland ? "Copie, puis colle avec Ctrl+V" : COPIE;
  }
  if (blanc(texte)) return "Rien à coller.";
  if (!b.presse_papiers) return INDISPONIBLE;
  auto& pp = *b.presse_papiers;
  auto copie = pp.sauver();
  // Marked secret so clipboard managers keep no copy of the user's text.
  if (!pp.ecrire_texte(texte, true).ok()) return INDISPONIBLE;

  plateforme::IdFenetre cible = FENETRE_CIBLE.load();
  if (capturee->genre == GenreFenetre::Lisible && cible != 0 && b.fenetres && b.clavier && b.fenetres->activer(cible) &&
      attendre_premier_plan(b, cible))
    return coller_dans(b, cible, *capturee, texte, copie);
  if (capturee->genre == GenreFenetre::Terminal) return STATUT_COPIE_TERMINAL;
  return COPIE;
}

}  // namespace vartel::coquille
