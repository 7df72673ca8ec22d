#pragma once
// The installation root and the small path operations the start-up, the installer, the
// uninstallation, the welcome screen and the update thread share. Nothing here touches a file.
#include <filesystem>
#include <string>
#include <string_view>

#include "vartel/maj/erreurs.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/resultat.h"

namespace vartel::maj {

inline constexpr std::string_view kNomProduit = "Vartel";

// The local application-data folder joined with "Vartel", once checked (absolute, not a
// system folder). Computed afresh at each call.
Resultat<std::filesystem::path, ErreurInstallation> racine_installation(const plateforme::Dossiers& dossiers);
// The checks alone, on a candidate root.
Resultat<std::filesystem::path, ErreurInstallation> verifier_racine(const std::filesystem::path& candidate);

std::string chemin_normalise(const std::filesystem::path& chemin);
bool dans_dossier_systeme(std::string_view normalise);
std::filesystem::path chemin_absolu(const std::filesystem::path& chemin);
bool lance_depuis_versions(const std::filesystem::path& racine, const std::filesystem::path& executable);

inline std::filesystem::path chemin_lanceur(const std::filesystem::path& racine) { return racine / "vartel"; }
inline std::filesystem::path chemin_icone(const std::filesystem::path& racine) { return racine / "Vartel.png"; }

}  // namespace vartel::maj
