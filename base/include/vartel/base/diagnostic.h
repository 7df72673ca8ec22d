#pragma once
// The one way to tell the user something outside the window: a line "contexte : detail",
// on standard error until something (the window) takes the lines over.
#include <functional>
#include <string_view>

namespace vartel {

// Receives each line, without its line feed. Called from any thread, one line at a time.
using DestinationDiagnostics = std::function<void(std::string_view ligne)>;

// Says "contexte : detail".
void signaler(std::string_view contexte, std::string_view detail);
// Says a line that is whole already.
void signaler(std::string_view ligne);

// Sends the lines to `destination` from now on (an empty one: standard error again) and
// returns the one it replaces.
DestinationDiagnostics rediriger_diagnostics(DestinationDiagnostics destination);

}  // namespace vartel
