#pragma once
// One-shot `--apercu`: every view, light and dark, into PNG files in a folder.
#include <iosfwd>
#include <string>

namespace vartel::coquille {

// Creates the folder, runs the preview window and reports; returns the exit code. Paths of
// the written files go to `sortie`, the closing line and failures to `erreurs`.
int executer_apercu(const std::string& dossier, std::ostream& sortie, std::ostream& erreurs);

}  // namespace vartel::coquille
