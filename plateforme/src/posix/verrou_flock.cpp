/*
 * Takes an exclusive flock on a file, with or without waiting, and finds out which process holds
 * one. An attempt opens the file, creating it if needed, and on success hands the descriptor to an
 * object that keeps the lock until it is destroyed. That object can also check that its path still
 * names the locked file. The holder is looked up apart from this, in the kernel's table, by device
 * and inode.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vartel/base/erreur_systeme.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::plateforme {

namespace {

struct Ouverture {
  IssueVerrou::Genre genre = IssueVerrou::Genre::Refuse;
  int fd = -1;  // open and locked when Tenu
  std::string detail;
};

// Never through a link: a dangling one would make us create its target.
Ouverture ouvrir_et_verrouiller(const std::filesystem::path& fichier, bool attendre) {
  Ouverture o;
  int fd = ::open(fichier.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    o.genre = IssueVerrou::Genre::Illisible;
    o.detail = texte_errno(errno);
    return o;
  }
  int r;
  // A signal can interrupt the wait, which is then simply resumed.
  do {
    r = ::flock(fd, attendre ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    o.genre = IssueVerrou::Genre::Tenu;
    o.fd = fd;
    return o;
  }
  int err = errno;
  ::close(fd);
  // Held elsewhere is an expected outcome of a try without waiting, so it carries no error text.
  if (err == EWOULDBLOCK) {
    o.genre = IssueVerrou::Genre::Occupe;
  } else {
    o.genre = IssueVerrou::Genre::Refuse;
    o.detail = texte_errno(err);
  }
  return o;
}

class DescripteurVerrouille final : public VerrouTenu {
 public:
  DescripteurVerrouille(std::filesystem::path chemin, int fd) : chemin_(std::move(chemin)), fd_(fd) {}
  ~DescripteurVerrouille() override { ::close(fd_); }  // closing releases the flock

  // The lock belongs to the inode and not to the name, so the open file is compared with the one
  // now at the path. If they differ, the new file is tried without waiting; on failure the old
  // descriptor is kept and the result is false.
  bool maintenir() override {
    struct stat tenu {}, nomme {};
    if (::fstat(fd_, &tenu) == 0 && ::lstat(chemin_.c_str(), &nomme) == 0 && tenu.st_dev == nomme.st_dev &&
        tenu.st_ino == nomme.st_ino)
      return true;
    // Deleted or replaced: the file now at the path is the one others will lock.
    auto o = ouvrir_et_verrouiller(chemin_, false);
    if (o.genre != IssueVerrou::Genre::Tenu) return false;
    ::close(fd_);
    fd_ = o.fd;
    return true;
  }

 private:
  std::filesystem::path chemin_;
  int fd_;
};

IssueVerrou issue_de(const std::filesystem::path& fichier, Ouverture o) {
  IssueVerrou issue;
  issue.genre = o.genre;
  issue.detail = std::move(o.detail);
  // From here the object owns the descriptor and closes it.
  if (o.genre == IssueVerrou::Genre::Tenu) issue.verrou = std::make_unique<DescripteurVerrouille>(fichier, o.fd);
  return issue;
}

class VerrouFlock final : public VerrouFichier {
 public:
  IssueVerrou essayer(const std::filesystem::path& fichier) override {
    return issue_de(fichier, ouvrir_et_verrouiller(fichier, false));
  }
  IssueVerrou attendre(const std::filesystem::path& fichier) override {
    return issue_de(fichier, ouvrir_et_verrouiller(fichier, true));
  }
};

}  // namespace

// A snapshot: the holder may have let go by the time the caller reads the answer.
std::optional<long> detenteur_verrou(const std::filesystem::path& fichier) {
  struct stat st {};
  if (::lstat(fichier.c_str(), &st) != 0) return std::nullopt;
  // The kernel's table: "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF", waiters marked "->".
  char attendu[64];
  // Major and minor are in hex with at least two digits, the inode in decimal: device 8, 1 and
  // inode 5678 give "08:01:5678".
  std::snprintf(attendu, sizeof attendu, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream table("/proc/locks");
  for (std::string ligne; std::getline(table, ligne);) {
    std::istringstream mots(ligne);
    std::string numero, genre, sorte, acces, pid, fichier_verrou;
    if (!(mots >> numero >> genre) || genre == "->" || genre != "FLOCK") continue;
    if (!(mots >> sorte >> acces >> pid >> fichier_verrou) || fichier_verrou != attendu) continue;
    char* fin = nullptr;
    const long n = std::strtol(pid.c_str(), &fin, 10);
    // Only a whole, positive number counts as a pid; otherwise the search goes on.
    if (fin && *fin == '\0' && n > 0) return n;
  }
  return std::nullopt;
}

VerrouFichier& verrous_systeme() {
  static VerrouFlock flock;
  return flock;
}

}  // namespace vartel::plateforme
