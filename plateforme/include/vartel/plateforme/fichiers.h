#pragma once
// Whole-file reads and crash-safe rewrites of the program's small data files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/resultat.h"

namespace vartel::plateforme {

struct ErreurLecture {
  bool absent = false;  // no such file: the caller's defaults apply
  std::string detail;   // the system's text
};

// Whether the file's own name may be a symbolic link: only for the user's configuration files
// (a dotfiles setup links them); the program's own files never are.
enum class Lien { refuse, suivi };

// The one reader of the files in the program's folders: never through a link (unless `lien`
// says so for a user's configuration file), never waiting (a FIFO), only a regular file of at
// most `taille_max` bytes.
Resultat<std::string, ErreurLecture> lire_fichier_regulier(const std::filesystem::path& fichier,
                                                          std::size_t taille_max, Lien lien = Lien::refuse);

// Which file a name referred to: the set-aside moves the file that was read, not one that
// took its name since.
struct IdentiteFichier {
  std::uint64_t peripherique = 0;
  std::uint64_t inode = 0;
  bool operator==(const IdentiteFichier&) const = default;
};

// What this thread's last lire_fichier_regulier found at `fichier` (also when it could not
// read it); none when it found nothing there or read another name since.
std::optional<IdentiteFichier> identite_lue(const std::filesystem::path& fichier);

// Sets aside a file that is there but cannot be used (mettre_de_cote) and returns the line
// that says what became of it: "{name} illisible, gardé sous {path}", or "{name} illisible
// et non mis de côté : {error}"; `nom` as for mettre_de_cote. Only the file this thread's
// last read found there is moved (identite_lue); a name not read first is moved as it is.
std::string ecarter_illisible(const std::filesystem::path& fichier, std::string_view nom = {});
// Sets the file aside (ecarter_illisible) and says so through signaler under `sujet`.
void signaler_ecarte(const std::filesystem::path& fichier, std::string_view sujet);

// Reads one of the program's small data files through `lire` (its text to the caller's record,
// none when unusable). A file that is there but cannot be read or that `lire` refuses is set
// aside and said under `sujet`, so that the fresh file written next never replaces it. None
// when the file is absent or was set aside.
template <class Lire>
auto lire_ou_ecarter(const std::filesystem::path& fichier, std::size_t taille_max, std::string_view sujet,
                     Lire&& lire) -> decltype(lire(std::string_view{})) {
  auto texte = lire_fichier_regulier(fichier, taille_max);
  if (!texte.ok() && texte.erreur().absent) return std::nullopt;
  decltype(lire(std::string_view{})) lu;
  if (texte.ok()) lu = lire(std::string_view(*texte));
  if (!lu) signaler_ecarte(fichier, sujet);
  return lu;
}

// Takes a file another process hands over at `fichier`: renames it to `pris` first (moving a
// link itself, never its target), so that a later hand-off lands on a fresh file, then
// reads and removes it (lire_prise). None when there was nothing to take.
std::optional<std::string> prendre_fichier_depose(const std::filesystem::path& fichier,
                                                  const std::filesystem::path& pris, std::size_t taille_max,
                                                  const std::function<bool(std::string_view)>& valide);
// Reads a claimed hand-off file and removes it. What is not a regular file of at most
// `taille_max` bytes, or what `valide` refuses, is set aside under `fichier`'s name instead.
std::optional<std::string> lire_prise(const std::filesystem::path& pris, const std::filesystem::path& fichier,
                                      std::size_t taille_max, const std::function<bool(std::string_view)>& valide);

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
// stands for the file's own name. With `lue`, only while the name still refers to that file
// (checked right before the move; "remplacé depuis sa lecture" otherwise). Returns the new
// path.
Resultat<std::filesystem::path> mettre_de_cote(const std::filesystem::path& fichier, std::string_view nom = {},
                                               std::optional<IdentiteFichier> lue = std::nullopt);

}  // namespace vartel::plateforme
