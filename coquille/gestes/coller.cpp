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
constexpr const char* COPIE = "Copie, colle avec Ctrl+V";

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

// Tk on X11 pastes at its cursor and leaves the selection where it is: the selection is
// deleted first, and only while it is still exactly the text read at the capture, so that
// the key never removes anything else. An empty paste goes first: a target that ignores
// Ctrl+V must not be left with its text deleted, and one whose paste replaces the selection
// itself (its own bindings) has no selection left after it and gets no Delete. None: go on
// with the paste of `texte`; otherwise the status, `texte` being left on the clipboard.
std::optional<std::string> preparer_collage(Bureau& b, plateforme::IdFenetre cible, const FenetreCapturee& capturee,
                                            std::string_view texte) {
  if (!b.primaire || !b.primaire->colle_a_cote(cible)) return std::nullopt;
  auto toujours_choisie = [&] {
    auto lue = b.primaire->lire(cible);
    return lue.ok() && *lue && !capturee.selection.empty() && **lue == capturee.selection;
  };
  if (!toujours_choisie()) return STATUT_NON_REMPLACE;
  auto& pp = *b.presse_papiers;
  auto servies = pp.lectures_servies();
  bool prend = pp.ecrire_texte("", true).ok() && b.clavier->envoyer_ctrl_touche('V').ok() &&
               attendre_lecture(b, servies, b.horloge->maintenant() + APRES_COLLAGE + ATTENTE_LECTURE);
  // The result goes back on the clipboard before any key can remove the selection.
  if (!pp.ecrire_texte(texte, true).ok()) return "Presse-papiers indisponible.";
  if (!prend) return COPIE;
  if (toujours_choisie() && !b.clavier->envoyer_effacer().ok()) return COPIE;
  return std::nullopt;
}

// The result is on the clipboard and the target in front: types the paste and waits for
// the target to fetch the text.
std::string coller_dans(Bureau& b, plateforme::IdFenetre cible, const FenetreCapturee& capturee, std::string_view texte,
                        const std::optional<plateforme::InstantanePressePapiers>& copie) {
  auto& pp = *b.presse_papiers;
  b.horloge->dormir(AVANT_COLLAGE);
  // Keys the user still holds would turn Ctrl+V into another shortcut.
  if (!b.clavier->relacher_modificateurs().ok()) return COPIE;
  if (auto statut = preparer_collage(b, cible, capturee, texte)) return *statut;
  auto apres_ecriture = pp.numero_sequence();
  auto servies = pp.lectures_servies();
  (void)b.clavier->envoyer_ctrl_touche('V');
  b.horloge->dormir(APRES_COLLAGE);
  // A program that has not fetched the text yet would paste the restored clipboard; one
  // that never fetched it pasted nothing, and the result must stay at hand.
  if (!attendre_lecture(b, servies, b.horloge->maintenant() + ATTENTE_LECTURE)) return COPIE;
  // Somebody wrote the clipboard during the paste: that content is kept.
  if (copie && pp.numero_sequence() == apres_ecriture) (void)pp.restaurer(*copie);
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
  if (!b.presse_papiers) return "Presse-papiers indisponible.";
  auto& pp = *b.presse_papiers;
  auto copie = pp.sauver();
  // Marked secret so clipboard managers keep no copy of the user's text.
  if (!pp.ecrire_texte(texte, true).ok()) return "Presse-papiers indisponible.";

  plateforme::IdFenetre cible = FENETRE_CIBLE.load();
  if (capturee->genre == GenreFenetre::Lisible && cible != 0 && b.fenetres && b.clavier && b.fenetres->activer(cible) &&
      attendre_premier_plan(b, cible))
    return coller_dans(b, cible, *capturee, texte, copie);
  if (capturee->genre == GenreFenetre::Terminal) return STATUT_COPIE_TERMINAL;
  return COPIE;
}

}  // namespace vartel::coquille
