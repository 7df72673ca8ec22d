#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::plateforme {

namespace {

class DescripteurVerrouille final : public VerrouTenu {
 public:
  explicit DescripteurVerrouille(int fd) : fd_(fd) {}
  ~DescripteurVerrouille() override { ::close(fd_); }  // closing releases the flock

 private:
  int fd_;
};

class VerrouFlock final : public VerrouFichier {
 public:
  IssueVerrou essayer(const std::filesystem::path& fichier) override;
};

IssueVerrou VerrouFlock::essayer(const std::filesystem::path& fichier) {
  IssueVerrou issue;
  int fd = ::open(fichier.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    issue.genre = IssueVerrou::Genre::Illisible;
    issue.detail = std::strerror(errno);
    return issue;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    issue.genre = IssueVerrou::Genre::Tenu;
    issue.verrou = std::make_unique<DescripteurVerrouille>(fd);
    return issue;
  }
  int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) {
    issue.genre = IssueVerrou::Genre::Occupe;
  } else {
    issue.genre = IssueVerrou::Genre::Refuse;
    issue.detail = std::strerror(err);
  }
  return issue;
}

}  // namespace

VerrouFichier& verrous_systeme() {
  static VerrouFlock flock;
  return flock;
}

}  // namespace vartel::plateforme
