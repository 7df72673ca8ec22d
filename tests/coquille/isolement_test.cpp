// Before any test runs, the process gets a user of its own: the process-wide records (the
// settings, the journal lock) are made from these folders, never from the real user's.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

struct UtilisateurDEssai {
  UtilisateurDEssai() {
    std::random_device alea;
    maison = std::filesystem::temp_directory_path() / ("vartel-maison-" + std::to_string(alea()));
    std::filesystem::create_directories(maison);
    setenv("HOME", maison.c_str(), 1);
    setenv("XDG_DATA_HOME", (maison / "local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (maison / "config").c_str(), 1);
    unsetenv("VARTEL_ACCESS_CODE");
    unsetenv("VARTEL_API_URL");
  }
  // Every test runs in a process of its own: each leaves its folder behind otherwise.
  ~UtilisateurDEssai() {
    std::error_code ec;
    std::filesystem::remove_all(maison, ec);
  }
  std::filesystem::path maison;
};

const UtilisateurDEssai utilisateur;

}  // namespace
