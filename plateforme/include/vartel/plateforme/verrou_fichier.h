#pragma once
// An exclusive lock on a whole file, owned by the process and released with it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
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

// flock on an O_CLOEXEC descriptor: excludes every other process, released when it dies.
class VerrouFlock final : public VerrouFichier {
 public:
  IssueVerrou essayer(const std::filesystem::path& fichier) override;
};

// Test double: locks live in memory; `occupes` stand for other processes' locks.
class VerrouEnMemoire final : public VerrouFichier {
 public:
  std::set<std::filesystem::path> occupes;
  std::set<std::filesystem::path> illisibles;
  IssueVerrou essayer(const std::filesystem::path& fichier) override;
  bool tenu(const std::filesystem::path& fichier) const;

 private:
  struct Etat {
    std::mutex mutex;
    std::set<std::filesystem::path> tenus;
  };
  std::shared_ptr<Etat> etat_ = std::make_shared<Etat>();
};

}  // namespace vartel::plateforme
