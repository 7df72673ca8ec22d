#pragma once
// File operations for folders another program could have tampered with: no symbolic link is
// ever followed, new files are created exclusively, reads are capped.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/plateforme/fichiers.h"
#include "vartel/resultat.h"

namespace vartel::plateforme {

// remplacer_fichier (fichiers.h) with the file's mode given: 0700 makes an executable, 0644
// a file others may read.
Resultat<void> remplacer_fichier_exclusif(const std::filesystem::path& cible, std::string_view contenu, unsigned mode);

// Makes `cible` a second name of the file `source` (a hard link, put in place by a rename):
// an error when the two folders are on different file systems or the system has no such
// links. `cible` keeps its old file on failure.
Resultat<void> remplacer_par_lien_dur(const std::filesystem::path& source, const std::filesystem::path& cible);

// True when both paths (links not followed) name the same file.
bool meme_fichier(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes a file, a link (as a link) or a whole folder tree, never following a link.
// An absent path is a success.
Resultat<void> retirer_sans_suivre(const std::filesystem::path& chemin);

// True when the path names something, link or not.
bool existe_sans_suivre(const std::filesystem::path& chemin);

// Finds a program on PATH, as posix_spawnp would; none when it is not there.
std::optional<std::filesystem::path> trouver_programme(std::string_view nom);

}  // namespace vartel::plateforme
