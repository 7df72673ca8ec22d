#pragma once
// The fonts of every screen: DejaVu Sans in four faces at the sizes the screens use and
// DejaVu Sans Mono for the short code and the step marks, with the glyphs of French text
// (Latin-1, Latin Extended-A, punctuation, €) drawn finely and, merged at plain resolution,
// the other blocks DejaVu covers (Greek, Cyrillic, arrows, symbols, dingbats...). A code
// point no font holds (an emoji) is drawn as the substitute "□", a zero-width mark as nothing;
// texts are never changed.
#include <string>

#include "vartel/resultat.h"

struct ImFont;
struct ImFontAtlas;

namespace vartel::ecrans {

enum class Face { Reguliere, Grasse, Oblique, GrasseOblique, Chasse, ChasseGrasse };

// Drawn for every code point without a glyph: WHITE SQUARE.
inline constexpr char32_t kSubstitut = 0x25A1;

inline constexpr float kTailleCorps = 14.0f;
inline constexpr float kTaillePetite = 11.0f;

// Loads every face and size into the atlas (the first one becomes the default) and builds
// it, rasterised `echelle` pixels a point. The error names the font file that could not be read.
Resultat<void> charger_polices(ImFontAtlas& atlas, float echelle = 1.0f);

// The scale fonts are rasterised at for a window of `pixels_par_point`: the window's own, but
// never past 2 (the atlas grows with its square: 11 MB at 1x, 36 MB at 2x); beyond, glyphs are
// stretched.
float echelle_polices(float pixels_par_point);
// The fonts of a window of `pixels_par_point` into the current GUI context, drawn at their
// size in points whatever scale they were rasterised at. The error as `charger_polices`.
Resultat<void> charger_polices_fenetre(float pixels_par_point);

// Code points drawn as nothing, zero wide: joiners, variation selectors (the emoji's U+FE0F),
// direction marks, the byte order mark.
bool sans_chasse(char32_t point);

// The loaded font of that face nearest to `taille` points; the atlas default when none
// was loaded.
ImFont* police(Face face, float taille = kTailleCorps);

}  // namespace vartel::ecrans
