#pragma once
// The fonts of every screen: DejaVu Sans in four faces at the sizes the screens use and
// DejaVu Sans Mono for the short code and the step marks, with the glyphs of French text
// (Latin-1, Latin Extended-A, punctuation, €) drawn finely and, merged at plain resolution,
// the other blocks DejaVu covers (Greek, Cyrillic, arrows, symbols, dingbats...). A code
// point no font holds (an emoji) is drawn as the substitute "□"; texts are never changed.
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
// it. The error names the font file that could not be read.
Resultat<void> charger_polices(ImFontAtlas& atlas, float echelle = 1.0f);

// The loaded font of that face nearest to `taille` points; the atlas default when none
// was loaded.
ImFont* police(Face face, float taille = kTailleCorps);

}  // namespace vartel::ecrans
