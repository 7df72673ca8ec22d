#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/processus.h"

namespace vartel::plateforme {

namespace fs = std::filesystem;

namespace {

std::string texte_errno(int err) { return std::strerror(err); }

// Temporary names in use by this process's threads; the first writer of a file gets the
// plain "{name}.{pid}.tmp", a concurrent one a numbered name.
class NomsTemporaires {
 public:
  fs::path reserver(const fs::path& cible) {
    std::string base = cible.filename().string() + "." + std::to_string(identifiant_processus());
    std::lock_guard garde(mutex_);
    fs::path nom = cible.parent_path() / (base + ".tmp");
    for (unsigned n = 1; pris_.count(nom); ++n) nom = cible.parent_path() / (base + "." + std::to_string(n) + ".tmp");
    pris_.insert(nom);
    return nom;
  }
  void liberer(const fs::path& nom) {
    std::lock_guard garde(mutex_);
    pris_.erase(nom);
  }

 private:
  std::mutex mutex_;
  std::set<fs::path> pris_;
};

NomsTemporaires& noms_temporaires() {
  static NomsTemporaires noms;
  return noms;
}

struct Reservation {
  fs::path nom;
  ~Reservation() { noms_temporaires().liberer(nom); }
};

Resultat<void> ecrire_tout(int fd, std::string_view contenu) {
  const char* p = contenu.data();
  size_t reste = contenu.size();
  while (reste > 0) {
    ssize_t n = ::write(fd, p, reste);
    if (n < 0) {
      if (errno == EINTR) continue;
      return echec(texte_errno(errno));
    }
    p += n;
    reste -= static_cast<size_t>(n);
  }
  return {};
}

void synchroniser_dossier(const fs::path& dossier) {
  int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Resultat<void> ecrire_temporaire(const fs::path& temporaire, std::string_view contenu) {
  int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return echec(texte_errno(errno));
  auto ecrit = ecrire_tout(fd, contenu);
  if (ecrit.ok() && ::fsync(fd) != 0) ecrit = echec(texte_errno(errno));
  if (::close(fd) != 0 && ecrit.ok()) ecrit = echec(texte_errno(errno));
  return ecrit;
}

}  // namespace

Resultat<std::string, ErreurLecture> lire_fichier(const fs::path& fichier) {
  int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return echec(ErreurLecture{err == ENOENT || err == ENOTDIR, texte_errno(err)});
  }
  std::string contenu;
  char tampon[65536];
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return echec(ErreurLecture{false, texte_errno(err)});
    }
    if (n == 0) break;
    contenu.append(tampon, static_cast<size_t>(n));
  }
  ::close(fd);
  return contenu;
}

Resultat<void> remplacer_fichier(const fs::path& cible, std::string_view contenu) {
  Reservation reservation{noms_temporaires().reserver(cible)};
  const fs::path& temporaire = reservation.nom;
  if (auto ecrit = ecrire_temporaire(temporaire, contenu); !ecrit.ok()) {
    ::unlink(temporaire.c_str());
    return ecrit;
  }
  if (::rename(temporaire.c_str(), cible.c_str()) != 0) {
    int err = errno;
    ::unlink(temporaire.c_str());
    return echec(texte_errno(err));
  }
  synchroniser_dossier(cible.parent_path());
  return {};
}

Resultat<void> creer_dossier_prive(const fs::path& dossier) {
  fs::path courant;
  for (const auto& morceau : dossier) {
    courant /= morceau;
    if (::mkdir(courant.c_str(), 0700) != 0 && errno != EEXIST) return echec(texte_errno(errno));
  }
  struct stat st {};
  if (::stat(dossier.c_str(), &st) != 0) return echec(texte_errno(errno));
  if (!S_ISDIR(st.st_mode)) return echec(texte_errno(ENOTDIR));
  if ((st.st_mode & 07777) != 0700 && ::chmod(dossier.c_str(), 0700) != 0) return echec(texte_errno(errno));
  return {};
}

Resultat<fs::path> mettre_de_cote(const fs::path& fichier, std::string_view nom) {
  std::string base = (nom.empty() ? fichier.filename().string() : std::string(nom)) + ".illisible";
  fs::path cible = fichier.parent_path() / base;
  struct stat st {};
  for (unsigned n = 2; ::lstat(cible.c_str(), &st) == 0; ++n) cible = fichier.parent_path() / (base + "." + std::to_string(n));
  if (::rename(fichier.c_str(), cible.c_str()) != 0) return echec(texte_errno(errno));
  return cible;
}

Resultat<void> renommer(const fs::path& source, const fs::path& cible) {
  if (::rename(source.c_str(), cible.c_str()) != 0) return echec(texte_errno(errno));
  return {};
}

}  // namespace vartel::plateforme
