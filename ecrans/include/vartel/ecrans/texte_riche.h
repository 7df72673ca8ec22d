#pragma once
// The service's light Markdown, as the panel draws it: one label per line, with headings,
// bullets, rules, bold and italic runs, indentation and a few symbol substitutions.
// Everything but the final drawing is plain functions, so layout can be checked without a
// display; a text's layout is kept per width from frame to frame.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

// Text of ordinary runs: each channel times 0.92, plus 0.5, truncated.
Couleur couleur_normale(Couleur texte);
// Underline stroke of bold runs: each channel times 0.5, plus 0.5, truncated.
Couleur couleur_soulignement(Couleur texte);

struct Passage {
  std::string texte;
  bool gras = false;
  bool italique = false;
  bool operator==(const Passage&) const = default;
};

enum class GenreLigne { Vide, Regle, Titre, Puce, Ordinaire };

struct LigneRiche {
  GenreLigne genre = GenreLigne::Ordinaire;
  float retrait = 0.0f;  // points
  float echelle = 1.0f;  // times the body size
  std::vector<Passage> passages;
};

// The fixed replacements of emoji and symbols by plain text, in their order.
std::string substituer_symboles(std::string_view ligne);
// Bold and italic runs of one line; markers never cross lines.
std::vector<Passage> decouper_passages(std::string_view ligne);
// Every line of the text, classified; a final line break adds no line.
std::vector<LigneRiche> analyser_texte_riche(std::string_view texte);

// One styled piece of a label, before wrapping.
struct Section {
  std::string texte;
  float taille = 0.0f;
  bool gras = false;
  bool italique = false;
  bool souligne = false;
  Couleur couleur;
};

// The sections of one line: the bullet mark first for a bullet, then one per run.
std::vector<Section> sections_de_ligne(const LigneRiche& ligne, float taille_corps, Couleur texte,
                                       Couleur puce);

// Width of a text in the style of a section (the font's real advances).
using Mesureur = std::function<float(const Section& style, std::string_view texte)>;

struct Morceau {
  std::size_t section = 0;
  std::size_t debut = 0;  // bytes into the section's text
  std::size_t fin = 0;
  float x = 0.0f;
  float largeur = 0.0f;
};

struct Rangee {
  std::vector<Morceau> morceaux;
  float largeur = 0.0f;
};

// Wraps the sections at `largeur_max`, preferring to break after white space and breaking
// inside a word only by whole grapheme clusters. Every row holds at least one cluster, so a
// zero or negative width still ends.
std::vector<Rangee> envelopper(const std::vector<Section>& sections, float largeur_max, const Mesureur& mesure);

// The indent a line is drawn with in a layout `largeur` points wide: the line's own, but
// never more than a third of the width, so that a deeply indented line stays readable.
float retrait_borne(float retrait, float largeur);

// The start of a long text that is drawn: at most `octets` bytes, ended at a line break in
// the second half when there is one, else at a character boundary.
inline constexpr std::size_t kRicheAffiche = 64 * 1024;
std::string_view partie_affichee(std::string_view texte, std::size_t octets);

// Draws the text into the current layout, one label per line: `texte` is the palette's text
// colour, `puce` its light accent.
void afficher_texte_riche(std::string_view texte, Couleur couleur_texte, Couleur couleur_puce);

}  // namespace vartel::ecrans
