#pragma once
// The verdicts of the runner's checks of oneDNN's kernels (AVX-512, Winograd), kept in the user's cache
// folder so that a later process (a reading of one image, most of all) does not make it again.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/plateforme/dossiers.h"

namespace vartel::coquille {

// cache / vartel / verdict-SUJET (the check's name: "avx512", "winograd"); none without a
// cache folder, or for a name of anything but lowercase letters and digits.
std::optional<std::filesystem::path> fichier_verdict_isa(const plateforme::Dossiers& dossiers,
                                                         std::string_view sujet = "avx512");

// The verdict the file keeps under `cle`: none when it is absent, unreadable (a link, not a
// regular file, too large) or holds anything but that key and a verdict, such as another
// build's or another processor's.
std::optional<bool> lire_verdict_isa(const std::filesystem::path& fichier, const std::string& cle);
// Replaces the file with `cle` and `conforme`, its folder made private if missing and the
// leftovers of writers killed before their end removed; a failure only loses the time the
// next process spends checking again.
void garder_verdict_isa(const std::filesystem::path& fichier, const std::string& cle, bool conforme);

// Hands the runner the files of `dossiers` (read at each use) as the store of its verdicts.
void memoriser_verdict_isa(const plateforme::Dossiers& dossiers);

}  // namespace vartel::coquille
