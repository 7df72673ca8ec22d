#pragma once
// Small text helpers of the application shell.
#include <string>
#include <string_view>

namespace vartel::coquille {

bool utf8_valide(std::string_view texte);

// Removes characters with the Unicode White_Space property at both ends (valid UTF-8 in).
std::string_view rogner(std::string_view texte);

}  // namespace vartel::coquille
