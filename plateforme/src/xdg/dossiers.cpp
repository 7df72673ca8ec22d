#include "vartel/plateforme/dossiers.h"

#include "vartel/base/environnement.h"

namespace vartel::plateforme {

namespace {

std::optional<std::filesystem::path> absolu_depuis(const char* nom) {
  auto v = lire_environnement(nom);
  if (!v || v->empty()) return std::nullopt;
  std::filesystem::path p(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> xdg_ou_maison(const char* variable, const char* sous_maison) {
  if (auto p = absolu_depuis(variable)) return p;
  if (auto maison = absolu_depuis("HOME")) return *maison / sous_maison;
  return std::nullopt;
}

// XDG base directories, read from the environment at each call: XDG_DATA_HOME or
// ~/.local/share, XDG_CONFIG_HOME or ~/.config, XDG_CACHE_HOME or ~/.cache, HOME. Relative
// values are ignored, as the XDG rules require.
class DossiersXdg final : public Dossiers {
 public:
  std::optional<std::filesystem::path> donnees_locales() const override;
  std::optional<std::filesystem::path> donnees_itinerantes() const override;
  std::optional<std::filesystem::path> profil() const override;
  std::optional<std::filesystem::path> cache() const override;
};

std::optional<std::filesystem::path> DossiersXdg::donnees_locales() const {
  return xdg_ou_maison("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> DossiersXdg::donnees_itinerantes() const {
  return xdg_ou_maison("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> DossiersXdg::profil() const { return absolu_depuis("HOME"); }

std::optional<std::filesystem::path> DossiersXdg::cache() const { return xdg_ou_maison("XDG_CACHE_HOME", ".cache"); }

}  // namespace

const Dossiers& dossiers_systeme() {
  static const DossiersXdg xdg;
  return xdg;
}

}  // namespace vartel::plateforme
