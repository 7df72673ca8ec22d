#pragma once
// The fonts of every screen: DejaVu Sans in four faces at the sizes the screens use, with
// the glyphs of French text (Latin-1, Latin Extended-A, punctuation, « » ’ … • × and the
// replacement character).
#include <string>

#include "vartel/resultat.h"

struct ImFont;
struct ImFontAtlas;

namespace vartel::ecrans {

enum class Face { Reguliere, Grasse, Oblique, GrasseOblique };

inline constexpr float kTailleCorps = 14.0f;
inline constexpr float kTaillePetite = 11.0f;

// Loads every face and size into the atlas (the first one becomes the default) and builds
// it. The error names the font file that could not be read.
Resultat<void> charger_polices(ImFontAtlas& atlas, float echelle = 1.0f);

// The loaded font of that face nearest to `taille` points; the atlas default when none
// was loaded.
ImFont* police(Face face, float taille = kTailleCorps);

}  // namespace vartel::ecrans
