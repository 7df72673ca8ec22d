/*
 * Opens a folder below a root one name at a time, each from the descriptor of the folder above, so
 * a link in place of a component is refused, not followed. Only the root's parent is opened by
 * ordinary path, links included. The object returned owns the last descriptor, and its path goes
 * through /proc/self/fd, so it still leads to that folder after a rename.
 */
#include "vartel/base/erreur_systeme.h"
#include "vartel/plateforme/dossier_sur.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vartel::plateforme {

namespace fs = std::filesystem;

namespace {

ErreurLecture erreur_systeme(int err) { return {err == ENOENT, texte_errno(err)}; }

// One step down from `parent`, never through a link.
Resultat<int, ErreurLecture> descendre(int parent, const std::string& nom, bool creer) {
  if (nom.empty() || nom == "." || nom == ".." || nom.find('/') != std::string::npos)
    return echec(ErreurLecture{false, "nom de dossier refusé : " + nom});
  // A name that already exists is accepted here; the open below decides whether it is a real
  // folder.
  if (creer && ::mkdirat(parent, nom.c_str(), 0700) != 0 && errno != EEXIST)
    return echec(erreur_systeme(errno));
  const int fd = ::openat(parent, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int err = errno;
  // ELOOP: a link; ENOTDIR: a file or anything that is not a folder.
  if (err == ELOOP || err == ENOTDIR)
    return echec(ErreurLecture{false, "« " + nom + " » n'est pas un dossier de Vartel (lien ou fichier refusé)"});
  return echec(erreur_systeme(err));
}

}  // namespace

// The path holds only while this descriptor is open, and only within this process.
DossierSur::DossierSur(int fd) : fd_(fd), chemin_("/proc/self/fd/" + std::to_string(fd)) {}

DossierSur::~DossierSur() {
  if (fd_ >= 0) ::close(fd_);
}

DossierSur::DossierSur(DossierSur&& autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)), chemin_(std::move(autre.chemin_)) {}

DossierSur& DossierSur::operator=(DossierSur&& autre) noexcept {
  if (this != &autre) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(autre.fd_, -1);
    chemin_ = std::move(autre.chemin_);
  }
  return *this;
}

Resultat<void> DossierSur::retirer(std::string_view nom) const {
  const std::string n(nom);
  // Removes a link itself, never its target; a folder is refused.
  if (::unlinkat(fd_, n.c_str(), 0) != 0 && errno != ENOENT) return echec(texte_errno(errno));
  return {};
}

Resultat<DossierSur, ErreurLecture> ouvrir_dossier_sous(const fs::path& racine, const fs::path& relatif, bool creer) {
  const fs::path parent = racine.parent_path().empty() ? fs::path(".") : racine.parent_path();
  if (creer) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return echec(ErreurLecture{false, texte_erreur(ec)});
  }
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return echec(erreur_systeme(errno));
  DossierSur courant(fd);
  // Root "/a/b" with "x/y" opens "/a", then steps through "b", "x" and "y". An empty relative path
  // stops at the root; "x/" ends in an empty name, which is refused.
  std::vector<std::string> noms{racine.filename().string()};
  for (const auto& morceau : relatif) noms.push_back(morceau.string());
  for (const auto& nom : noms) {
    auto suivant = descendre(fd, nom, creer);
    if (!suivant.ok()) return echec(suivant.erreur());
    fd = *suivant;
    // The assignment closes the parent, no longer needed now that the child is open.
    courant = DossierSur(fd);
  }
  return courant;
}

}  // namespace vartel::plateforme
