#pragma once
// The verdict of the runner's check of oneDNN's AVX-512 kernels, kept in the user's cache
// folder so that a later process (a reading of one image, most of all) does not make it again.
#include <filesystem>
#include <optional>
#include <string>

#include "vartel/plateforme/dossiers.h"

namespace vartel::coquille {

// cache / vartel / verdict-avx512; none without a cache folder.
std::optional<std::filesystem::path> fichier_verdict_isa(const plateforme::Dossiers& dossiers);

// The verdict the file keeps under `cle`: none when it is absent, unreadable (a link, not a
// regular file, too large) or holds anything but that key and a verdict, such as another
// build's or another processor's.
std::optional<bool> lire_verdict_isa(const std::filesystem::path& fichier, const std::string& cle);
// Replaces the file with `cle` and `conforme`, its folder made private if missing and the
// leftovers of writers killed before their end removed; a failure only loses the time the
// next process spends checking again.
void garder_verdict_isa(const std::filesystem::path& fichier, const std::string& cle, bool conforme);

// Hands the runner the file of `dossiers` (read at each use) as the store of its verdict.
void memoriser_verdict_isa(const plateforme::Dossiers& dossiers);

}  // namespace vartel::coquille
