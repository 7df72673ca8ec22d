#pragma once
// The "vartel://" links reach the program through a desktop entry that handles the
// x-scheme-handler/vartel type, registered as its default in the user's mimeapps.list.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/plateforme/dossiers.h"
#include "vartel/resultat.h"

namespace vartel::coquille {

inline constexpr std::string_view kEntreeSchema = "vartel-lien.desktop";

// The Exec value starting `programme` with the link: the path quoted by the Desktop Entry
// rules, then --lien %u. A path with a control character is refused.
Resultat<std::string> ligne_exec_lien(const std::filesystem::path& programme);

// The whole desktop entry for that Exec value.
std::string entree_bureau_schema(std::string_view exec);

// mimeapps.list with x-scheme-handler/vartel as its default: every other line is kept as
// it was; the key is set in [Default Applications] (added when missing).
std::string fusionner_mimeapps(std::string_view existant, std::string_view entree);

// Writes the entry under data-home/applications and merges config-home/mimeapps.list.
// The error is the line to print after "schema vartel:// non pose, connexion par code court : ".
Resultat<void> poser_schema_url(const std::filesystem::path& programme, const plateforme::Dossiers& dossiers);

}  // namespace vartel::coquille
