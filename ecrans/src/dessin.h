#pragma once
// Drawing pieces the screens share: coloured and struck labels, wrapping rows, fields.
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

void texte_couleur(std::string_view texte, Couleur couleur, Face face = Face::Reguliere, float taille = kTailleCorps);
void espace(float points);
// A struck label: the text, then a line through its middle.
void texte_barre(std::string_view texte, Couleur couleur);
// The next item on the same row when it fits (true), else on the next row.
bool suivant_dans_rangee(float largeur_suivante);
float largeur_bouton(std::string_view libelle);
// A text field that loses no character (an emoji included, which the toolkit's 16-bit
// characters would drop at the first keystroke): multi-line at `taille`, or one line with `indice`.
// True when the text changed this frame.
bool champ_fidele(const char* id, std::string& texte, std::string_view indice, bool multiligne = false,
                  ImVec2 taille = ImVec2(0, 0));

// A multi-line field with a hint drawn while it is empty.
void champ_multiligne(const char* id, std::string& texte, int rangees, std::string_view indice);
// True when the field lost the keyboard in a frame in which Enter was pressed.
bool quitte_par_entree();

}  // namespace vartel::ecrans
