#pragma once
// Test double of the file locks: locks live in memory; `occupes` stand for other processes'
// locks.
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::plateforme {

class VerrouEnMemoire final : public VerrouFichier {
 public:
  std::set<std::filesystem::path> occupes;
  std::set<std::filesystem::path> illisibles;
  IssueVerrou essayer(const std::filesystem::path& fichier) override;
  // Cannot wait for the locks of `occupes`: answers as essayer does.
  IssueVerrou attendre(const std::filesystem::path& fichier) override { return essayer(fichier); }
  bool tenu(const std::filesystem::path& fichier) const;

 private:
  struct Etat {
    std::mutex mutex;
    std::set<std::filesystem::path> tenus;
  };
  std::shared_ptr<Etat> etat_ = std::make_shared<Etat>();
};

}  // namespace vartel::plateforme
