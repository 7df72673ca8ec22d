/*
 * Lets the user replace the gestures' shortcuts and the panel's two keys, and draws the settings
 * for both. A frame's first fresh key press goes to a decision function, which cancels, refuses
 * with a message or accepts; suivre_issue then applies that outcome to the capture's state. The
 * decision functions draw nothing and change nothing, so the rules can be followed apart from the
 * interface. In each section the capture is handled before its table is drawn.
 */
#include "vartel/ecrans/captures_raccourcis.h"

#include <imgui.h>

#include "dessin.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::ecrans {

using namespace plateforme;

namespace {

// Shift is left out: with a letter it merely types a capital, so it cannot make a shortcut on its
// own.
constexpr std::uint8_t kForts = MOD_CTRL | MOD_ALT | MOD_SUPER;
constexpr const char* kEnCapture = "Tape le raccourci...";

// Letters, digits and F1 to F12 open the facility's key table.
bool touche_avec_code(std::string_view code) {
  // Relies on index_touche keeping those 26 + 10 + 12 = 48 keys at the front of its table; a key
  // inserted among them would shift the limit. An unknown code has no index and is turned down.
  auto i = index_touche(code);
  return i && *i < 48;
}

bool est_lettre(std::string_view code, std::string_view lettres) {
  return code.size() == 4 && code.substr(0, 3) == "Key" && lettres.find(code[3]) != std::string_view::npos;
}

// Exactly Ctrl with A C S V X Z, Ctrl+Alt with L T, Alt with F4.
bool reserve_par_le_systeme(const Raccourci& r) {
  // Modifiers are compared whole, not masked: Ctrl+C is reserved but Ctrl+Shift+C is not.
  if (r.modificateurs == MOD_CTRL) return est_lettre(r.touche, "ACSVXZ");
  if (r.modificateurs == (MOD_CTRL | MOD_ALT)) return est_lettre(r.touche, "LT");
  return r.modificateurs == MOD_ALT && r.touche == "F4";
}

IssueCapture refus(std::string texte) { return {IssueCapture::Genre::Refusee, std::move(texte), {}}; }

// The first gesture other than `sauf` whose current shortcut is this combination.
std::optional<std::size_t> geste_qui_tient(const Raccourci& r, const TableRaccourcis& table, std::size_t sauf) {
  // Passing kNombreGestes as `sauf` exempts no gesture, since g stops just before it.
  for (std::size_t g = 0; g < kNombreGestes; ++g)
    if (g != sauf && table.actuels[g] == r) return g;
  return std::nullopt;
}

// "control+Enter" shows Ctrl+Entrée, "shift+Escape" Shift+Échap.
std::string avec_noms_francais(std::string texte) {
  // NumpadEnter must be tried before Enter, which is also its ending; otherwise "NumpadEnter"
  // would become "NumpadEntrée".
  for (auto [fin, nom] : {std::pair<std::string_view, std::string_view>{"NumpadEnter", "Entrée"},
                          {"Enter", "Entrée"}, {"Escape", "Échap"}}) {
    if (texte.size() >= fin.size() && texte.compare(texte.size() - fin.size(), fin.size(), fin) == 0)
      return texte.substr(0, texte.size() - fin.size()) + std::string(nom);
  }
  return texte;
}

}  // namespace

// Auto-repeats are skipped so that a key held down is not taken for a new press. Later presses in
// the same frame are ignored, and a frame without a fresh press gives nothing.
std::optional<Raccourci> premiere_pression(const std::vector<plateforme::Touche>& cadre) {
  for (const auto& t : cadre) {
    if (t.repetition) continue;
    std::uint8_t m = (t.shift ? MOD_SHIFT : 0) | (t.ctrl ? MOD_CTRL : 0) | (t.alt ? MOD_ALT : 0) |
                     (t.super ? MOD_SUPER : 0);
    return Raccourci{m, t.code};
  }
  return std::nullopt;
}

// Escape cancels whatever its modifiers, so no gesture can be given it here. Function keys need a
// strong modifier too: Shift+F5 is refused, Ctrl+F5 goes on to the next checks. The gesture being
// edited is exempt from the conflict search, so typing its current shortcut again is accepted.
IssueCapture decider_capture_geste(const Raccourci& p, std::uint8_t geste, const TableRaccourcis& table) {
  if (p.touche == "Escape") return {};
  if (!(p.modificateurs & kForts) || !touche_avec_code(p.touche))
    return refus("Ajoute Ctrl, Alt ou Super a une lettre, un chiffre ou F1 à F12.");
  if (reserve_par_le_systeme(p)) return refus(table.texte(p) + " est gardé par le système.");
  if (auto g = geste_qui_tient(p, table, geste))
    return refus(table.texte(p) + " est déjà pris par " + std::string(table.libelles[*g]));
  return {IssueCapture::Genre::Acceptee, {}, p};
}

// Looser than for gestures: a function key may stand alone, Enter needs any modifier, even Shift,
// and only bare Escape cancels, so Shift+Escape can be chosen. Letters and digits still need Ctrl,
// Alt or Super.
IssueCapture decider_capture_touche(const Raccourci& p, const TableRaccourcis& table,
                                    const std::function<bool(const Raccourci&)>& autre_declenchee) {
  const bool entree = p.touche == "Enter" || p.touche == "NumpadEnter";
  if (p.touche == "Escape" && p.modificateurs == 0) return {};
  if (!touche_avec_code(p.touche) && !entree && p.touche != "Escape")
    return refus("Choisis une lettre, un chiffre, F1 à F12, Entrée ou Échap.");
  if (entree && p.modificateurs == 0) return refus("Entrée seule reste à ton texte : ajoute Ctrl, Alt ou Maj.");
  // The F key itself has the code "KeyF", which starts with K, so it is not mistaken for a
  // function key.
  const bool fonction = touche_avec_code(p.touche) && p.touche.front() == 'F';
  if (!entree && p.touche != "Escape" && !fonction && !(p.modificateurs & kForts))
    return refus("Ajoute Ctrl ou Alt : sinon la touche n'arrive plus à ton texte.");
  // Both Enter keys are stored as "Enter", before the conflict checks, so Ctrl+NumpadEnter
  // collides with whatever already holds Ctrl+Enter.
  Raccourci combinaison{p.modificateurs, entree ? std::string("Enter") : p.touche};
  if (auto g = geste_qui_tient(combinaison, table, kNombreGestes))
    return refus("Déjà pris par le geste « " + std::string(table.libelles[*g]) + " ».");
  // Asks a predicate instead of comparing with one stored combination, because a key left at its
  // default can answer to several, as Valider does with Ctrl+Enter and Shift+Enter.
  if (autre_declenchee(combinaison)) return refus("Déjà pris par l'autre raccourci du panneau.");
  return {IssueCapture::Genre::Acceptee, {}, std::move(combinaison)};
}

std::string texte_touche_panneau(std::uint8_t touche, const std::optional<Raccourci>& configuree,
                                 const TableRaccourcis& table) {
  if (configuree) return avec_noms_francais(table.texte(*configuree));
  return touche == kToucheValider ? "Ctrl+Entrée ou Maj+Entrée" : "Échap";
}

// ---- drawing

namespace {

// Indexed by the key's number, so the order must match kToucheValider and kToucheFermer.
constexpr const char* kLibellesTouches[] = {"Valider : remplace ta sélection, comme « Remplacer »",
                                            "Fermer sans rien changer"};

// Carries out a capture's outcome: the end, a refusal shown (the capture goes on), or the
// combination handed to `poser` and the capture ended.
template <class Poser>
void suivre_issue(const IssueCapture& issue, std::uint8_t& capte, std::uint8_t aucun,
                  std::optional<std::string>& erreur, Poser poser) {
  switch (issue.genre) {
    case IssueCapture::Genre::Annulee: capte = aucun; break;
    case IssueCapture::Genre::Refusee: erreur = issue.refus; break;
    case IssueCapture::Genre::Acceptee:
      // Must come before `capte` is reset: it tells `poser` which row receives the combination.
      poser(capte, issue.combinaison);
      erreur.reset();
      capte = aucun;
      break;
  }
}

void capture_geste(const LienRaccourcis& lien, CapturesReglages& e, const std::optional<Raccourci>& pression) {
  if (e.geste_capte >= kNombreGestes || !pression) return;
  suivre_issue(decider_capture_geste(*pression, e.geste_capte, lien.table), e.geste_capte, kAucunGeste,
               e.erreur_raccourci, lien.poser_raccourci);
}

void capture_touche(const LienRaccourcis& lien, CapturesReglages& e, const std::optional<Raccourci>& pression) {
  if (e.touche_captee >= kAucuneTouche || !pression) return;
  // The key being captured is checked against the other one, so its own present combination does
  // not count as taken.
  const auto& autre = e.touche_captee == kToucheValider ? lien.fermer_declenche : lien.valider_declenche;
  suivre_issue(decider_capture_touche(*pression, lien.table, autre), e.touche_captee, kAucuneTouche, e.erreur_touche,
               lien.poser_touche);
}

void ligne_raccourci_geste(const Palette& palette, const LienRaccourcis& lien, CapturesReglages& e) {
  for (std::size_t g = 0; g < kNombreGestes; ++g) {
    PorteeId id(static_cast<int>(g));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    texte_couleur(lien.table.libelles[g], palette.texte);
    ImGui::TableNextColumn();
    const bool capte = e.geste_capte == g;
    const std::string texte = capte ? kEnCapture : lien.table.texte(lien.table.actuels[g]);
    if (bouton_choix(texte, capte, palette)) {
      e.geste_capte = static_cast<std::uint8_t>(g);
      // Both captures are offered the same press, so arming one disarms the other.
      e.touche_captee = kAucuneTouche;
      e.erreur_raccourci.reset();
    }
    noter_widget("geste " + std::to_string(g));
    ImGui::TableNextColumn();
    if (lien.erreurs[g]) texte_couleur(*lien.erreurs[g], palette.accent_clair);
  }
}

void lignes_touches_panneau(const Palette& palette, const LienRaccourcis& lien, CapturesReglages& e) {
  for (std::uint8_t t : {kToucheValider, kToucheFermer}) {
    // ImGui builds IDs from labels, and the "×" button has the same label in both rows; the row's
    // scope keeps them apart.
    PorteeId id(t);
    const auto& configuree = t == kToucheValider ? lien.valider : lien.fermer;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    texte_couleur(kLibellesTouches[t], palette.texte);
    ImGui::TableNextColumn();
    const bool capte = e.touche_captee == t;
    const std::string texte = capte ? kEnCapture : texte_touche_panneau(t, configuree, lien.table);
    if (bouton_choix(texte, capte, palette)) {
      e.touche_captee = t;
      e.geste_capte = kAucunGeste;
      e.erreur_touche.reset();
    }
    noter_widget("touche " + std::to_string(t));
    // A key at its default has nothing to undo, so its row gets no "×".
    if (!configuree) continue;
    ImGui::SameLine();
    const bool clic = ImGui::SmallButton("×");
    // focalisable reads the last item drawn, so it follows the button, and it is called first so
    // that a click does not short-circuit it: the button then keeps its place in the Tab order. It
    // returns true when the focused button is activated from the keyboard.
    if (focalisable() || clic) {
      lien.poser_touche(t, std::nullopt);
      e.erreur_touche.reset();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Revenir au défaut");
    noter_widget("× " + std::to_string(t));
  }
}

}  // namespace

void sections_raccourcis(const Palette& palette, const LienRaccourcis& lien, CapturesReglages e,
                         const std::optional<Raccourci>& pression) {
  titre_section("Raccourcis", palette);
  // Runs before the table, so a row armed there cannot take the press already handled in this
  // frame.
  capture_geste(lien, e, pression);
  if (ImGui::BeginTable("raccourcis", 3)) {
    ligne_raccourci_geste(palette, lien, e);
    ImGui::EndTable();
  }
  if (e.erreur_raccourci) texte_couleur(*e.erreur_raccourci, palette.accent_clair);
  if (bouton_accent("Revenir aux raccourcis par défaut", palette)) {
    lien.retablir_defauts();
    // Ends both captures. As capture_touche runs further down, this frame's press cannot overwrite
    // a panel key just after the reset.
    e.touche_captee = kAucuneTouche;
    e.erreur_touche.reset();
    e.geste_capte = kAucunGeste;
  }
  noter_widget("Revenir aux raccourcis par défaut");
  // Wayland gives applications no general way to grab keys globally, so the desktop's own shortcut
  // has to launch the command.
  if (lien.wayland)
    texte_couleur("Sous Wayland, ajoute un raccourci du bureau qui lance « vartel --geste corriger » (ou traduire, "
                  "reformuler, image, question).",
                  palette.texte);

  espace(8.0f);
  titre_section("Dans le panneau", palette);
  capture_touche(lien, e, pression);
  if (ImGui::BeginTable("touches_panneau", 2)) {
    lignes_touches_panneau(palette, lien, e);
    ImGui::EndTable();
  }
  if (e.erreur_touche) texte_couleur(*e.erreur_touche, palette.accent_clair);
  texte_couleur("Entrée seule reste à ton texte : dans un mail, elle n'envoie rien à la place de Vartel.",
                palette.texte);
}

}  // namespace vartel::ecrans
