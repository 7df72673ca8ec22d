#pragma once
// Cheap guess of whether a text reads as English rather than French.
#include <string_view>

namespace vartel::core {

// True for English, false for French, `defaut` on a tie.
bool detect_english(std::string_view texte, bool defaut);

}  // namespace vartel::core
