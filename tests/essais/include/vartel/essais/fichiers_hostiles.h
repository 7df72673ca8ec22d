#pragma once
// What another program can leave at the name of one of our data files: a FIFO, a link to a
// device or to a file outside our folder, a folder, a file past the reader's size. Each case
// puts its thing at a path; a reader must neither wait, nor read through, nor take it whole.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vartel::essais {

struct CasFichierHostile {
  const char* nom;
  std::function<void(const std::filesystem::path& fichier)> poser;
};

// `valide`: a content the reader would take; it is what the link outside points at (kept in
// `dehors`) and, padded with spaces past `taille_max`, the oversized file, so that only the
// reading rules can refuse them.
inline std::vector<CasFichierHostile> cas_fichiers_hostiles(const std::string& valide, std::size_t taille_max,
                                                            const std::filesystem::path& dehors) {
  return {
      {"fifo", [](const std::filesystem::path& f) { ::mkfifo(f.c_str(), 0600); }},
      {"lien_vers_dev_zero", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); }},
      {"lien_hors_du_dossier",
       [valide, dehors](const std::filesystem::path& f) {
         std::filesystem::create_directories(dehors);
         const auto autre = dehors / f.filename();
         std::ofstream(autre, std::ios::binary) << valide;
         std::filesystem::create_symlink(autre, f);
       }},
      {"dossier", [](const std::filesystem::path& f) { std::filesystem::create_directories(f / "dedans"); }},
      {"trop_grand",
       [valide, taille_max](const std::filesystem::path& f) {
         std::ofstream(f, std::ios::binary) << valide << std::string(taille_max + 1 - valide.size(), ' ');
       }},
  };
}

// True when `fichier` is gone and something of that name was set aside as "{name}.illisible".
inline bool mis_de_cote(const std::filesystem::path& fichier) {
  std::error_code ec;
  auto ici = std::filesystem::symlink_status(fichier, ec);
  auto garde = std::filesystem::symlink_status(fichier.parent_path() / (fichier.filename().string() + ".illisible"), ec);
  return !std::filesystem::exists(ici) && std::filesystem::exists(garde);
}

}  // namespace vartel::essais
