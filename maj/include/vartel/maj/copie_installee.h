#pragma once
// The start-up check that the running copy is the installed one: a versioned copy runs on,
// the launcher relaunches the current version, any other copy installs itself and
// relaunches the launcher.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/plateforme/processus.h"

namespace vartel::maj {

struct DecisionCopie {
  enum class Genre { Continuer, Relancer, Installer };
  Genre genre = Genre::Continuer;
  std::filesystem::path programme;  // for Relancer: what to start
};

// What to do for `executable` (absolute) under `racine`; reads only.
DecisionCopie decider_copie(const std::filesystem::path& racine, const std::filesystem::path& executable);

// The executable to relaunch with the same arguments, or none to run on from here: a
// copy from elsewhere is installed first ("installation impossible : {}" on `erreurs` when
// that fails). Skipped silently without an installation root.
std::optional<std::filesystem::path> copie_a_relancer(const plateforme::Dossiers& dossiers,
                                                      plateforme::EntreesBureau& bureau, std::ostream& erreurs);

// The whole step: true when this process must end now with exit code 0 (a relaunched copy
// runs instead). Failures are written to `erreurs` and the program runs on from where it is.
bool assurer_copie_installee(const plateforme::Dossiers& dossiers, plateforme::EntreesBureau& bureau,
                             plateforme::Lanceur& lanceur, const std::vector<std::string>& arguments,
                             std::ostream& erreurs);

}  // namespace vartel::maj
