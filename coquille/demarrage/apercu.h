#pragma once
// One-shot `--apercu`: every view, light and dark, into PNG files in a folder.
#include <cstddef>
#include <iosfwd>
#include <string>

#include "fenetre/app_apercu.h"

namespace vartel::coquille {

// Creates the folder, runs the preview window and reports; returns the exit code. Paths of
// the written files go to `sortie`; the closing line and failures are said through `signaler`.
int executer_apercu(const std::string& dossier, std::ostream& sortie);

// The run's end once the window is gone: 0 when all `etapes` were written, else 1 with why.
int conclure_apercu(const BilanApercu::Valeur& fin, std::size_t etapes, const std::string& dossier);

}  // namespace vartel::coquille
