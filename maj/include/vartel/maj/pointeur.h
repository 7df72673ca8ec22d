#pragma once
// The version pointer "actuelle.json" of the installation root, the version folders, and the
// start-up bookkeeping that rolls back a version that keeps failing to start.
//
// Every read-modify-write of the pointer holds one lock: a mutex of this process and a flock
// on "actuelle.verrou" in the root, so two threads or two processes never lose each other's
// change. The file is replaced atomically (exclusive temporary file, fsync, rename, folder
// fsync). A pointer naming a version that is not strict SemVer counts as unreadable.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vartel/maj/erreurs.h"
#include "vartel/resultat.h"

namespace vartel::maj {

inline constexpr std::string_view kNomLanceur = "vartel";
inline constexpr std::string_view kNomPointeur = "actuelle.json";
inline constexpr std::string_view kNomVerrouPointeur = "actuelle.verrou";

struct Pointeur {
  std::string courante;
  std::optional<std::string> precedente;
  uint32_t essais_sans_accuse = 0;
  std::vector<std::string> bloquees;

  // The file's form; errors are the JSON reader's texts.
  static Resultat<Pointeur> depuis_json(std::string_view octets);
  // Pretty JSON, two spaces per level, without the final line feed.
  static std::string serialiser(const Pointeur& p);
  bool operator==(const Pointeur&) const = default;
};

namespace issue {
struct AucunPointeur {
  bool operator==(const AucunPointeur&) const = default;
};
struct Normale {
  std::string courante;
  uint32_t essais_sans_accuse;
  bool operator==(const Normale&) const = default;
};
struct Repli {
  std::string courante, abandonnee;
  bool operator==(const Repli&) const = default;
};
struct SansRepli {
  std::string courante;
  uint32_t essais_sans_accuse;
  bool operator==(const SansRepli&) const = default;
};
}  // namespace issue
using IssueDemarrage = std::variant<issue::AucunPointeur, issue::Normale, issue::Repli, issue::SansRepli>;

// none when the file does not exist.
Resultat<std::optional<Pointeur>, ErreurMaj> lire_pointeur(const std::filesystem::path& racine);
Resultat<void, ErreurMaj> ecrire_pointeur(const std::filesystem::path& racine, const Pointeur& p);
std::filesystem::path dossier_version(const std::filesystem::path& racine, std::string_view version);

// Installs `contenu` as the launcher file of the version's folder (through an exclusive
// temporary file with the execute bit) and makes it current. The same bytes already there
// are not written again (nor a pointer with nothing to change). A pointer that cannot be read (damaged, or a link,
// a FIFO, a folder or a file too large at its name) stops the installation with its error,
// nothing written. Folders under the root are never reached through a link: one in the way
// is refused. With `refuser_bloquee`, a version given up by a rollback is refused
// (ChampInvalide "version") and nothing is written.
Resultat<Pointeur, ErreurMaj> installer_version(const std::filesystem::path& racine, std::string_view version,
                                                std::string_view contenu, bool refuser_bloquee = false);
// The same with the bytes of a file.
Resultat<Pointeur, ErreurMaj> installer_version_fichier(const std::filesystem::path& racine, std::string_view version,
                                                        const std::filesystem::path& executable);
// Removes every version folder but the current and previous ones; the names removed, sorted.
Resultat<std::vector<std::string>, ErreurMaj> elaguer_versions(const std::filesystem::path& racine);
Resultat<IssueDemarrage, ErreurMaj> demarrer_avec_repli(const std::filesystem::path& racine);
Resultat<std::optional<Pointeur>, ErreurMaj> accuser_demarrage(const std::filesystem::path& racine);
// Takes back one start of `version` counted by the launcher for a process that then only
// handed its request to the running instance; nothing when another version is current.
Resultat<void, ErreurMaj> rendre_demarrage(const std::filesystem::path& racine, std::string_view version);

}  // namespace vartel::maj
