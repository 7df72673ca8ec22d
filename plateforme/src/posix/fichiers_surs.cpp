#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "vartel/plateforme/fichiers_surs.h"

namespace vartel::plateforme {

namespace fs = std::filesystem;

namespace {

std::string texte_errno(int err) { return std::strerror(err); }

class Descripteur {
 public:
  explicit Descripteur(int fd) : fd_(fd) {}
  ~Descripteur() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  int get() const { return fd_; }
  int liberer() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::atomic<unsigned long> compteur_temporaires{0};

Resultat<void> ecrire_tout(int fd, std::string_view contenu) {
  while (!contenu.empty()) {
    const ssize_t n = ::write(fd, contenu.data(), contenu.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return echec(texte_errno(errno));
    }
    contenu.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void synchroniser_dossier(const fs::path& dossier) {
  const int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Resultat<void> remplacer_fichier_exclusif(const fs::path& cible, std::string_view contenu, unsigned mode,
                                          std::string_view suffixe) {
  const fs::path temporaire =
      cible.parent_path() / ("." + cible.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(compteur_temporaires++) + std::string(suffixe));
  Descripteur fd(::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return echec(texte_errno(errno));
  auto ecrit = ecrire_tout(fd.get(), contenu);
  // The mode asked for, whatever the umask.
  if (ecrit.ok() && ::fchmod(fd.get(), mode) != 0) ecrit = echec(texte_errno(errno));
  if (ecrit.ok() && ::fsync(fd.get()) != 0) ecrit = echec(texte_errno(errno));
  if (::close(fd.liberer()) != 0 && ecrit.ok()) ecrit = echec(texte_errno(errno));
  if (ecrit.ok() && ::rename(temporaire.c_str(), cible.c_str()) != 0) ecrit = echec(texte_errno(errno));
  if (!ecrit.ok()) {
    ::unlink(temporaire.c_str());
    return ecrit;
  }
  synchroniser_dossier(cible.parent_path());
  return {};
}

Resultat<void> retirer_sans_suivre(const fs::path& chemin) {
  // std::filesystem::remove_all removes a link as a link and never descends through one.
  std::error_code ec;
  fs::remove_all(chemin, ec);
  if (ec) return echec(ec.message());
  return {};
}

bool existe_sans_suivre(const fs::path& chemin) {
  struct stat st {};
  return ::lstat(chemin.c_str(), &st) == 0;
}

std::optional<fs::path> trouver_programme(std::string_view nom) {
  if (nom.find('/') != std::string_view::npos) return fs::path(nom);
  const char* chemin = std::getenv("PATH");
  std::string_view reste = chemin ? chemin : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto deux_points = reste.find(':');
    std::string_view dossier = reste.substr(0, deux_points);
    if (dossier.empty()) dossier = ".";
    const fs::path candidat = fs::path(dossier) / nom;
    if (::access(candidat.c_str(), X_OK) == 0) return candidat;
    if (deux_points == std::string_view::npos) return std::nullopt;
    reste.remove_prefix(deux_points + 1);
  }
}

}  // namespace vartel::plateforme
