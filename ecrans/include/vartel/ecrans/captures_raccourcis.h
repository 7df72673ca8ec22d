#pragma once
// The settings' first two sections: the five gestures' system-wide shortcuts and the two
// panel keys, each captured from the window's own key presses. The decisions are plain
// functions; the shell lends the shortcut layer (display text, current shortcuts, the
// panel keys' own predicates) and carries out what was accepted.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/ecrans/theme.h"
#include "vartel/plateforme/fenetre.h"
#include "vartel/plateforme/raccourcis_globaux.h"

namespace vartel::ecrans {

using plateforme::Raccourci;

inline constexpr std::size_t kNombreGestes = 5;
inline constexpr std::uint8_t kAucunGeste = 255;
inline constexpr std::uint8_t kToucheValider = 0, kToucheFermer = 1, kAucuneTouche = 2;

// The frame's first key press (repeats skipped) as a combination; none without one.
std::optional<Raccourci> premiere_pression(const std::vector<plateforme::Touche>& cadre);

struct IssueCapture {
  enum class Genre { Annulee, Refusee, Acceptee };
  Genre genre = Genre::Annulee;
  std::string refus;        // the text shown for a refusal
  Raccourci combinaison;    // what was accepted
};

// What the decisions read of the shortcut layer, on the frame's settings copy.
struct TableRaccourcis {
  std::array<std::string_view, kNombreGestes> libelles;  // "Corriger la sélection", ...
  std::array<Raccourci, kNombreGestes> actuels;          // defaults included
  std::function<std::string(const Raccourci&)> texte;    // "Ctrl+Alt+Shift+K"
};

// A press during the capture of gesture `geste`. A combination that another gesture holds
// is refused here, with the registration's own text, rather than stored and then refused.
IssueCapture decider_capture_geste(const Raccourci& pression, std::uint8_t geste, const TableRaccourcis& table);

// A press during the capture of panel key `touche` (valider or fermer). `autre_declenchee`
// is the other key's own predicate (the one the panel acts on), asked whether this press
// would set it off, so no single press can both paste back and hide.
IssueCapture decider_capture_touche(const Raccourci& pression, const TableRaccourcis& table,
                                    const std::function<bool(const Raccourci&)>& autre_declenchee);

// The choice button's text of a panel key.
std::string texte_touche_panneau(std::uint8_t touche, const std::optional<Raccourci>& configuree,
                                 const TableRaccourcis& table);

// ---- drawing

// What the shell lends the two sections, for the frame.
struct LienRaccourcis {
  TableRaccourcis table;
  std::array<std::optional<std::string>, kNombreGestes> erreurs;  // copy of the registration refusals
  std::optional<Raccourci> valider, fermer;                       // configured panel keys
  std::function<bool(const Raccourci&)> valider_declenche, fermer_declenche;
  bool wayland = false;
  // Store, save, and post the change for registration.
  std::function<void(std::uint8_t geste, const Raccourci&)> poser_raccourci;
  // Empties the gesture map and both panel keys, saves, then posts the five defaults as
  // one batch (all released before any is registered again).
  std::function<void()> retablir_defauts;
  // Stores (or removes, with none) a panel key in its written form and saves.
  std::function<void(std::uint8_t touche, const std::optional<Raccourci>&)> poser_touche;
};

// The capture fields of the settings view state.
struct CapturesReglages {
  std::uint8_t& geste_capte;
  std::uint8_t& touche_captee;
  std::optional<std::string>& erreur_raccourci;
  std::optional<std::string>& erreur_touche;
};

// "Raccourcis" then "Dans le panneau", with their captures, in this order.
void sections_raccourcis(const Palette& palette, const LienRaccourcis& lien, CapturesReglages etat,
                         const std::optional<Raccourci>& pression);

}  // namespace vartel::ecrans
