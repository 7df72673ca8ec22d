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
};

// XDG base directories, read from the environment at each call: XDG_DATA_HOME or
// ~/.local/share, XDG_CONFIG_HOME or ~/.config, HOME. Relative values are ignored, as the
// XDG rules require.
class DossiersXdg final : public Dossiers {
 public:
  std::optional<std::filesystem::path> donnees_locales() const override;
  std::optional<std::filesystem::path> donnees_itinerantes() const override;
  std::optional<std::filesystem::path> profil() const override;
};

// Test double: fixed answers.
class DossiersFixes final : public Dossiers {
 public:
  std::optional<std::filesystem::path> locales, itinerants, maison;
  std::optional<std::filesystem::path> donnees_locales() const override { return locales; }
  std::optional<std::filesystem::path> donnees_itinerantes() const override { return itinerants; }
  std::optional<std::filesystem::path> profil() const override { return maison; }
};

// The folders of this system.
const Dossiers& dossiers_systeme();

}  // namespace vartel::plateforme
