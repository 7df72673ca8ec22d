#pragma once
// The user's known folders, as the program asks for them.
#include <filesystem>
#include <optional>

namespace vartel::plateforme {

class Dossiers {
 public:
  virtual ~Dossiers() = default;
  // Per-user local application data (not roamed).
  virtual std::optional<std::filesystem::path> donnees_locales() const = 0;
  // Per-user roaming application data.
  virtual std::optional<std::filesystem::path> donnees_itinerantes() const = 0;
  // The user's home folder.
  virtual std::optional<std::filesystem::path> profil() const = 0;
  // Per-user cache: what the program can make again, kept to save the time (none: nothing is
  // kept).
  virtual std::optional<std::filesystem::path> cache() const { return std::nullopt; }
};

// The folders of this system (XDG base directories here, read from the environment at each
// call).
const Dossiers& dossiers_systeme();

}  // namespace vartel::plateforme
