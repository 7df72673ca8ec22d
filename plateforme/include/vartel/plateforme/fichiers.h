#pragma once
// Whole-file reads and crash-safe rewrites of the program's small data files.
#include <filesystem>
#include <string>
#include <string_view>

#include "vartel/resultat.h"

namespace vartel::plateforme {

struct ErreurLecture {
  bool absent = false;  // no such file: the caller's defaults apply
  std::string detail;   // the system's text
};

// Reads the whole file.
Resultat<std::string, ErreurLecture> lire_fichier(const std::filesystem::path& fichier);

// Replaces `cible` with `contenu`: writes "{name}.{pid}.tmp" in the same folder (a counter
// is added while another thread of this process uses that name), fsyncs it, renames it over
// `cible` and fsyncs the folder. Files are created 0600. On failure the temporary file is
// removed and `cible` is unchanged; the error is the system's text.
Resultat<void> remplacer_fichier(const std::filesystem::path& cible, std::string_view contenu);

// Creates `dossier` and its missing parents, each 0700, and makes `dossier` itself 0700.
Resultat<void> creer_dossier_prive(const std::filesystem::path& dossier);

// Moves a file that cannot be used out of the way, to "{name}.illisible" (or
// "{name}.illisible.N" when that exists), so that nothing overwrites it; `nom`, when given,
// stands for the file's own name. Returns the new path.
Resultat<std::filesystem::path> mettre_de_cote(const std::filesystem::path& fichier, std::string_view nom = {});

// Renames `source` to `cible`, replacing it; the system's text on failure.
Resultat<void> renommer(const std::filesystem::path& source, const std::filesystem::path& cible);

}  // namespace vartel::plateforme
