#pragma once
// The guided tour's bubble: a floating frame with the step's title, its counter, its text
// and two buttons, over the view the step shows; and the window height it needs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

// The bubble's answer in one frame.
enum class ActionBulle : std::uint8_t { Rien, Suivant, Passer };

struct ContenuBulle {
  std::string_view titre, texte;
  std::size_t index = 0, total = 0;
};

// "1 sur 4".
std::string compteur_bulle(std::size_t index, std::size_t total);
// "Suivant" before the last step, then "Terminer".
std::string_view libelle_suivant(std::size_t index, std::size_t total);

// The window height the tour needs, rounded up: below a step's view, down to the bubble's
// bottom and 24 points more; without a view, the bubble centred with the page header's
// margin above and below it.
float hauteur_sous_vue(float bas_bulle, float haut_ecran);
float hauteur_bulle_seule(float haut_zone, float haut_ecran, float hauteur_bulle);
// A screen coordinate on the 1/32-point grid.
float au_trente_deuxieme(float x);

struct Bulle {
  ActionBulle action = ActionBulle::Rien;
  float haut = 0.0f, bas = 0.0f;
  bool mesuree = false;  // false on the frame it appears, before the toolkit has sized it
};
// The floating area `id` (foreground, not movable) at `position` with `pivot`, framed, its
// content 400 points wide.
Bulle bulle_visite(const char* id, ImVec2 position, ImVec2 pivot, const ContenuBulle& contenu, const Palette& palette);

// The highlight around a step's view: 4 points outside its rectangle, 2 points wide.
void cerner_vue(ImVec2 min, ImVec2 max, const Palette& palette);

}  // namespace vartel::ecrans
