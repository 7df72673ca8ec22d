/*
 * Handles paths without following a symbolic link at their end, both to remove them and to test
 * that they exist, and searches PATH for an executable. The functions share no state.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "vartel/base/environnement.h"
#include "vartel/base/erreur_systeme.h"
#include "vartel/plateforme/fichiers_surs.h"

namespace vartel::plateforme {

namespace fs = std::filesystem;

Resultat<void> retirer_sans_suivre(const fs::path& chemin) {
  // std::filesystem::remove_all removes a link as a link and never descends through one.
  std::error_code ec;
  // A path that does not exist sets no error, so removing it twice succeeds.
  fs::remove_all(chemin, ec);
  if (ec) return echec(texte_erreur(ec));
  return {};
}

bool existe_sans_suivre(const fs::path& chemin) {
  struct stat st {};
  // A dangling link counts as existing.
  return ::lstat(chemin.c_str(), &st) == 0;
}

std::optional<fs::path> trouver_programme(std::string_view nom) {
  if (nom.find('/') != std::string_view::npos) return fs::path(nom);
  const std::string chemin = lire_environnement("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view reste = chemin;
  while (true) {
    const auto deux_points = reste.find(':');
    std::string_view dossier = reste.substr(0, deux_points);
    // An empty PATH entry means the current directory: "/a::/b" tries /a, then ".", then /b.
    if (dossier.empty()) dossier = ".";
    const fs::path candidat = fs::path(dossier) / nom;
    if (::access(candidat.c_str(), X_OK) == 0) return candidat;
    if (deux_points == std::string_view::npos) return std::nullopt;
    reste.remove_prefix(deux_points + 1);
  }
}

}  // namespace vartel::plateforme
