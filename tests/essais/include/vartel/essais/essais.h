#pragma once
// Test helpers: a fresh temporary folder, files and their identity on disk, and environment
// variables set for one test.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vartel::essais {

// A fresh folder under the system's temporary folder, removed with the object.
class DossierTemporaire {
 public:
  DossierTemporaire() {
    std::random_device alea;
    chemin_ = std::filesystem::temp_directory_path() / ("vartel-essai-" + std::to_string(alea()) + std::to_string(alea()));
    std::filesystem::create_directories(chemin_);
  }
  ~DossierTemporaire() {
    std::error_code ec;
    std::filesystem::remove_all(chemin_, ec);
  }
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// The whole content of a file.
inline std::string contenu(const std::filesystem::path& fichier) {
  std::ifstream f(fichier, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The names of a folder's entries.
inline std::set<std::string> noms(const std::filesystem::path& dossier) {
  std::set<std::string> n;
  for (const auto& e : std::filesystem::directory_iterator(dossier)) n.insert(e.path().filename().string());
  return n;
}

// Which file a path names (a link is not followed): the same identity after a step means the
// file was not written again; the same for two paths, one file with two names.
struct IdentiteFichier {
  std::uintmax_t appareil = 0, noeud = 0;
  bool operator==(const IdentiteFichier&) const = default;
};
inline IdentiteFichier identite_fichier(const std::filesystem::path& chemin) {
  struct stat st {};
  if (::lstat(chemin.c_str(), &st) != 0) return {};
  return {static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino)};
}

// The bytes a folder takes on disk, each file counted once however many names it has.
inline std::uintmax_t octets_sur_disque(const std::filesystem::path& dossier) {
  std::set<std::pair<std::uintmax_t, std::uintmax_t>> vus;
  std::uintmax_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dossier)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || !vus.insert({st.st_dev, st.st_ino}).second) continue;
    total += static_cast<std::uintmax_t>(st.st_blocks) * 512;
  }
  return total;
}

// Sets or removes variables and puts the old values back at the end.
class Environnement {
 public:
  Environnement() = default;
  Environnement(const Environnement&) = delete;
  Environnement& operator=(const Environnement&) = delete;
  void poser(const char* nom, const std::optional<std::string>& valeur) {
    const char* avant = std::getenv(nom);
    gardes_.push_back({nom, avant ? std::optional<std::string>(avant) : std::nullopt});
    if (valeur) setenv(nom, valeur->c_str(), 1);
    else unsetenv(nom);
  }
  ~Environnement() {
    for (auto it = gardes_.rbegin(); it != gardes_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> gardes_;
};

}  // namespace vartel::essais
