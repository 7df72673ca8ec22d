#pragma once
// Whether this start must hand over to the installed copy: the installation code decides;
// until it exists no installation is found and the program runs on from where it is.
#include <filesystem>
#include <optional>

namespace vartel::coquille {

// The executable to relaunch with the same arguments, or none to run on.
std::optional<std::filesystem::path> copie_a_relancer();

}  // namespace vartel::coquille
