#pragma once
// Whole-file reads and crash-safe rewrites of the program's small data files.
#include <cstddef>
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

// Reads a file that others may have put in the program's folders: never through a link,
// never waiting (a FIFO), only a regular file of at most `taille_max` bytes.
Resultat<std::string, ErreurLecture> lire_fichier_regulier(const std::filesystem::path& fichier,
                                                          std::size_t taille_max);

// Replaces `cible` with `contenu`: writes a temporary file "{name}.{pid}.tmp" (or
// "{name}.{pid}.{n}.tmp", the first free n, when that name is taken) that this call creates
// itself (never an existing file or link), fsyncs it, renames it over `cible` and fsyncs the
// folder. Files are created 0600. On failure the temporary file is removed and `cible` is
// unchanged; the error is the system's text.
Resultat<void> remplacer_fichier(const std::filesystem::path& cible, std::string_view contenu);

// Removes the temporary files of remplacer_fichier in `dossier` whose writer process is no
// longer running (a save cut short by a kill). Returns how many were removed.
int supprimer_temporaires_abandonnes(const std::filesystem::path& dossier);

// Creates `dossier` and its missing parents, each 0700, and makes `dossier` itself 0700.
Resultat<void> creer_dossier_prive(const std::filesystem::path& dossier);

// Moves a file that cannot be used out of the way, to "{name}.illisible" (or
// "{name}.illisible.N" when that exists), so that nothing overwrites it; `nom`, when given,
// stands for the file's own name. Returns the new path.
Resultat<std::filesystem::path> mettre_de_cote(const std::filesystem::path& fichier, std::string_view nom = {});

// Renames `source` to `cible`, replacing it; the system's text on failure.
Resultat<void> renommer(const std::filesystem::path& source, const std::filesystem::path& cible);

}  // namespace vartel::plateforme
