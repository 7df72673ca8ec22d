#pragma once
// The last word of a program that dies before its window opens: a missing keyboard library
// gets a message saying how to install it, and exit code 3.
#include <optional>
#include <string>
#include <string_view>

namespace vartel::coquille {

// The five-line message for a failure text naming libxkbcommon-x11 or libxkbcommon; none
// for any other text.
std::optional<std::string> message_bibliotheque_manquante(std::string_view texte);

// Installed first of all: an uncaught exception naming the library prints that message and
// ends with 3; any other goes to the previous handler.
void installer_crochet_panique();

}  // namespace vartel::coquille
