/*
 * Answers lock requests from sets of paths instead of the file system, and frees a path when the
 * handle given for it is destroyed. An unreadable path is refused first, then a busy one. Paths
 * are compared as written: `a/b` and `a/./b` are two locks.
 */
#include <functional>

#include "vartel/plateforme/test/verrou_memoire.h"

namespace vartel::plateforme {

namespace {

struct Liberation final : VerrouTenu {
  std::function<void()> liberer;
  ~Liberation() override { liberer(); }
  bool maintenir() override { return true; }
};

}  // namespace

IssueVerrou VerrouEnMemoire::essayer(const std::filesystem::path& fichier) {
  IssueVerrou issue;
  if (illisibles.count(fichier)) {
    issue.genre = IssueVerrou::Genre::Illisible;
    issue.detail = "illisible (double de test)";
    return issue;
  }
  std::lock_guard garde(etat_->mutex);
  if (occupes.count(fichier) || etat_->tenus.count(fichier)) {
    issue.genre = IssueVerrou::Genre::Occupe;
    return issue;
  }
  etat_->tenus.insert(fichier);
  auto l = std::make_unique<Liberation>();
  // Holds the shared state rather than `this`, so a lock may outlive the object that granted it.
  l->liberer = [etat = etat_, fichier] {
    std::lock_guard g(etat->mutex);
    etat->tenus.erase(fichier);
  };
  issue.genre = IssueVerrou::Genre::Tenu;
  issue.verrou = std::move(l);
  return issue;
}

bool VerrouEnMemoire::tenu(const std::filesystem::path& fichier) const {
  std::lock_guard garde(etat_->mutex);
  return etat_->tenus.count(fichier) > 0;
}

}  // namespace vartel::plateforme
