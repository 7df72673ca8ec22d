#pragma once
// Whether this start must hand over to the installed copy: the installation code decides,
// with this user's folders and desktop entries.
#include <filesystem>
#include <optional>

#include "vartel/plateforme/dossiers.h"

namespace vartel::coquille {

// The executable to relaunch with the same arguments, or none to run on. A copy started
// from outside the installation root installs itself first.
std::optional<std::filesystem::path> copie_a_relancer(const plateforme::Dossiers& dossiers);

}  // namespace vartel::coquille
