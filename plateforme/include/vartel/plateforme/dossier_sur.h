#pragma once
// Folders under a root that other programs could have tampered with (the installation
// root): each step below the root is opened without following a link, and only a real
// folder is accepted, so nothing is ever written into a folder a link points to.
#include <filesystem>
#include <string_view>

#include "vartel/plateforme/fichiers.h"
#include "vartel/resultat.h"

namespace vartel::plateforme {

// An open folder. chemin() names the open folder itself, not the way to it: a file made
// through it lands in this folder even when a link is planted on the way afterwards. Valid
// while the object lives.
class DossierSur {
 public:
  DossierSur() = default;
  explicit DossierSur(int fd);
  ~DossierSur();
  DossierSur(DossierSur&& autre) noexcept;
  DossierSur& operator=(DossierSur&& autre) noexcept;
  DossierSur(const DossierSur&) = delete;
  DossierSur& operator=(const DossierSur&) = delete;

  const std::filesystem::path& chemin() const { return chemin_; }
  // Removes the file `nom` (never a folder, never through a link); absent is a success.
  Resultat<void> retirer(std::string_view nom) const;

 private:
  int fd_ = -1;
  std::filesystem::path chemin_;
};

// Opens `racine` and then each name of `relatif` (plain names only) below it, the root
// itself included, never through a link: a link, a file or anything else in the way is
// refused. With `creer`, missing folders are made 0700 (the root's parents as well).
// `absent` in the error when a folder is missing and `creer` is false.
Resultat<DossierSur, ErreurLecture> ouvrir_dossier_sous(const std::filesystem::path& racine,
                                                        const std::filesystem::path& relatif, bool creer);

}  // namespace vartel::plateforme
