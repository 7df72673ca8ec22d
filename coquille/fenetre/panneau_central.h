#pragma once
// What the main window and the preview draw alike: the one central panel over the whole
// inner area, and the view inside it.
#include <imgui.h>

#include <algorithm>

#include "fenetre/ecran.h"
#include "fenetre/etats.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/theme.h"

namespace vartel::coquille {

// The panel filled with the look's background and a 12-point margin, for the object's life.
class PanneauCentral {
 public:
  PanneauCentral(const char* id, const ecrans::Palette& palette);
  ~PanneauCentral();
  PanneauCentral(const PanneauCentral&) = delete;
  PanneauCentral& operator=(const PanneauCentral&) = delete;
};

// The view in a region of `hauteur` points (0: the rest of the panel); a view the window
// does not draw shows its title.
void dessiner_vue(EtatEcran& ecran, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                  const TouchesCadre& touches, const ServicesEcran& services, float hauteur);

// A view's body: a scroll area over what is left of the view less `reste` points kept below
// it (at least 40 high), which Home, End, PageUp and PageDown move.
template <class Corps>
void corps_defilant(const char* id, float reste, Corps corps) {
  const float hauteur = std::max(40.0f, ImGui::GetContentRegionAvail().y - reste);
  ImGui::BeginChild(id, ImVec2(0.0f, hauteur), false);
  ecrans::defiler_au_clavier();
  corps();
  ImGui::EndChild();
}

}  // namespace vartel::coquille
