#pragma once
// What the update thread tells the window: the latest status text, taken by the window at
// each frame, and the wake-up record through which the user asks for a check now.
#include <chrono>
#include <optional>
#include <string>

namespace vartel::maj {

// Replaces the stored status (a text not yet taken is lost).
void noter_etat_maj(std::string texte);

// Takes the stored status out, leaving none.
std::optional<std::string> prendre_etat_maj();

// Asks for a check now; a request made while no thread waits is kept for the next wait.
void reveiller_maj();

// Waits until a check is asked for or `delai` has passed; true when asked (the request is
// then cleared).
bool attendre_maj(std::chrono::seconds delai = std::chrono::seconds(86400));

}  // namespace vartel::maj
