#pragma once
// The start-up check that the running copy is the installed one: a versioned copy runs on,
// the launcher relaunches the current version, any other copy installs itself and
// relaunches the launcher.
#include <filesystem>
#include <optional>
#include <string>

#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/entrees_bureau.h"

namespace vartel::maj {

struct DecisionCopie {
  enum class Genre { Continuer, Relancer, Installer };
  Genre genre = Genre::Continuer;
  std::filesystem::path programme;  // for Relancer: what to start
};

// What to do for `executable` (absolute) under `racine`; reads only.
DecisionCopie decider_copie(const std::filesystem::path& racine, const std::filesystem::path& executable);

// Whether `executable` is the current version's own copy, versions/<courante>/vartel: the
// only process that confirms a start.
bool est_version_courante(const std::filesystem::path& racine, const std::filesystem::path& executable);

// A rollback the launcher made before it started this process (or before its relaunch
// failed) becomes this process's update status, for its window.
void annoncer_repli();
// The version that rollback gave up, when there was one.
std::optional<std::string> version_abandonnee();
// Whether `executable` is the copy of `version` under the installation root.
bool copie_de_version(const plateforme::Dossiers& dossiers, const std::filesystem::path& executable,
                      const std::string& version);
// Says that the instance of the given-up version, hung with the instance lock, was ended:
// on stderr and with the rollback in the update status.
void annoncer_arret_abandonnee(const std::string& abandonnee);
// This process only handed its request to the running instance: the start the launcher
// counted for it is taken back. A hand-off never counts as a start.
void rendre_demarrage_compte(const plateforme::Dossiers& dossiers);

// The executable to relaunch with the same arguments, or none to run on from here: a
// copy from elsewhere is installed first ("installation impossible : {}" said when that
// fails); the launcher counts the start of the version it relaunches (a relaunch that
// then fails stays counted). Dead writers' temporary files under the root are removed
// first. Skipped silently without an installation root.
std::optional<std::filesystem::path> copie_a_relancer(const plateforme::Dossiers& dossiers,
                                                      plateforme::EntreesBureau& bureau);

}  // namespace vartel::maj
