#pragma once
// Driving the window by keyboard: Tab and Shift+Tab move the keyboard focus through every
// button, choice, box and text field in drawing order, across the view's scroll areas; the
// focused one wears a ring; Enter or Space activates a focused button; Home, End, PageUp and
// PageDown scroll the view's body. The toolkit's own keyboard navigation stays off: its
// Tab only reaches text fields of one area and Enter never presses its buttons.
//
// A frame opens with `debut_clavier` and closes with `fin_clavier`; outside such a frame
// (the preview, the screens' own tests) every function here does nothing.
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "vartel/ecrans/theme.h"
#include "vartel/plateforme/fenetre.h"

namespace vartel::ecrans {

enum class Defilement : uint8_t { Aucun, Debut, Fin, PageHaut, PageBas };

// The frame's keys that move the focus, activate or scroll.
struct ClavierCadre {
  int tabulations = 0;     // Tab presses, less Shift+Tab presses
  bool activer = false;    // Enter or Space, alone
  Defilement defilement = Defilement::Aucun;
  bool bords_ctrl = false;  // Home or End came with Ctrl: the view's ends even from a field
};
ClavierCadre clavier_du_cadre(const std::vector<plateforme::Touche>& touches);

// After the toolkit's new frame, before anything is drawn; `anneau` colours the focus ring.
void debut_clavier(const ClavierCadre& touches, Couleur anneau);
// After everything is drawn: the items of this frame make the next Tab's order.
void fin_clavier();
// The view changed: nothing holds the focus.
void oublier_focus();

// Right after a button, choice, link or box: its place in the Tab order, and its ring while
// it holds the focus. True when the keyboard activates it in this frame. A disabled item
// has no place.
bool focalisable();
// The same for an item the toolkit gives no id (a link drawn word by word): `id` names it,
// `zone` is one of its pieces (a line of it); the first piece takes the place in the order
// and reports the activation, and every piece wears the ring.
bool focalisable(ImGuiID id, ImVec2 min, ImVec2 max, bool premier_morceau);
// Around a text field: `avant_champ` before it (the id its label gives) asks it to take the
// keyboard when Tab reached it; `apres_champ` after it, with that id.
ImGuiID avant_champ(const char* libelle);
void apres_champ(ImGuiID id);

// A button, choice or link holds the keyboard focus (Enter is then its own).
bool focus_sur_bouton();
// In a scroll area, right after it begins: moves it by the frame's scroll key, once a
// frame, in the first area that can scroll. A multi-line field being edited keeps every
// scroll key, a one-line field Home and End (Ctrl+Home and Ctrl+End still scroll). True
// when it did.
bool defiler_au_clavier();
// A focus or a scroll asked in this frame is seen only in the next one.
bool clavier_attend_cadre();

}  // namespace vartel::ecrans
