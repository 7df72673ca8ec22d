#pragma once
// The normal start of the program, as far as this build goes.
#include <filesystem>
#include <optional>

#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/verrou_fichier.h"
#include "vues.h"

namespace vartel::coquille {

// The view the window opens on: the one asked for, else the welcome while the data folder
// has no readable "accueil-fait", else none.
std::optional<Vue> premiere_vue(std::optional<Vue> demandee, const std::filesystem::path& dossier);

// Data folder, instance lock or hand-off, first view, hand-off watcher; then the window
// (not in this build). Returns the process's exit code.
int demarrage_normal(std::optional<Vue> vue, const plateforme::Dossiers& dossiers, plateforme::VerrouFichier& verrous);

}  // namespace vartel::coquille
