#pragma once
// An exclusive lock on a whole file, owned by the process and released with it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vartel::plateforme {

// A held lock; destroying it releases the lock (and closes the file).
class VerrouTenu {
 public:
  virtual ~VerrouTenu() = default;
  // Checks that the path still names the file that is locked (it may have been deleted or
  // replaced meanwhile) and locks the file now there otherwise. False when that lock could
  // not be taken: the path then no longer excludes another holder.
  virtual bool maintenir() = 0;
};

struct IssueVerrou {
  enum class Genre {
    Tenu,       // this process holds the lock
    Occupe,     // another process holds it
    Illisible,  // the lock file could not be opened
    Refuse,     // the lock failed for another reason
  };
  Genre genre = Genre::Refuse;
  std::unique_ptr<VerrouTenu> verrou;  // set only when Tenu
  std::string detail;                  // the system's text for Illisible and Refuse
};

class VerrouFichier {
 public:
  virtual ~VerrouFichier() = default;
  // Opens the file (created when missing, never truncated, never through a link) and tries
  // the exclusive lock without waiting.
  virtual IssueVerrou essayer(const std::filesystem::path& fichier) = 0;
  // The same, waiting as long as another holder keeps the lock: never Occupe.
  virtual IssueVerrou attendre(const std::filesystem::path& fichier) = 0;
  // The same, waiting at most about `limite`: Occupe when another holder kept it that long.
  IssueVerrou attendre_au_plus(const std::filesystem::path& fichier, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
      auto issue = essayer(fichier);
      if (issue.genre != IssueVerrou::Genre::Occupe || std::chrono::steady_clock::now() >= fin) return issue;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// The process holding the lock on `fichier` (the system's own record of it), or none when
// nobody holds it or the system cannot tell.
std::optional<long> detenteur_verrou(const std::filesystem::path& fichier);

// The locks of this system (flock on an O_CLOEXEC descriptor here: excludes every other
// process, released when it dies).
VerrouFichier& verrous_systeme();

}  // namespace vartel::plateforme
