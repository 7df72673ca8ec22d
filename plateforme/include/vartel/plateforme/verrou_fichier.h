#pragma once
// An exclusive lock on a whole file, owned by the process and released with it.
#include <filesystem>
#include <memory>
#include <string>

namespace vartel::plateforme {

// A held lock; destroying it releases the lock (and closes the file).
class VerrouTenu {
 public:
  virtual ~VerrouTenu() = default;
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
  // Opens the file (created when missing, never truncated) and tries the exclusive lock
  // without waiting.
  virtual IssueVerrou essayer(const std::filesystem::path& fichier) = 0;
};

// The locks of this system (flock on an O_CLOEXEC descriptor here: excludes every other
// process, released when it dies).
VerrouFichier& verrous_systeme();

}  // namespace vartel::plateforme
