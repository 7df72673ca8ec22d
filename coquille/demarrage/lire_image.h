#pragma once
#include <string>

namespace vartel::coquille {

// One-shot `--lire-image`: prints the recognised text of a PNG file; returns the exit code.
int executer_lire_image(const std::string& chemin_png);

}  // namespace vartel::coquille
