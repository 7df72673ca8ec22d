#pragma once
// The normal start of the program: named steps from the installed-copy check to the window.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "instance/instance.h"
#include "vartel/base/canal.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/verrou_fichier.h"
#include "vartel/resultat.h"
#include "vues/vues.h"

namespace vartel::coquille {

// The view the window opens on: the one asked for, else the welcome while the data folder
// has no readable "accueil-fait", else none.
std::optional<Vue> premiere_vue(std::optional<Vue> demandee, const std::filesystem::path& dossier);

// Runs the main window until the user quits; the error is the runner's text.
using LancerFenetre = std::function<Resultat<void>(Recepteur<std::string> demandes, std::optional<Vue> vue)>;

struct OptionsDemarrage {
  const plateforme::Dossiers& dossiers;
  plateforme::VerrouFichier& verrous;
  plateforme::Lanceur* lanceur = nullptr;  // relaunch of the installed copy
  LancerFenetre fenetre;                   // none: the window is not available
  bool fils = true;                        // start the background threads
  std::vector<std::string> arguments;      // given again to a relaunched copy
};

// Everything the steps pass on to each other.
struct Demarrage {
  OptionsDemarrage options;
  std::optional<Vue> vue;
  std::optional<std::filesystem::path> dossier;  // found (not necessarily created)
  VerrouInstance instance;
  std::optional<Recepteur<std::string>> demandes;
};

// Returns the process's exit code.
int demarrage_normal(std::optional<Vue> vue, OptionsDemarrage options);
int demarrage_normal(std::optional<Vue> vue, const plateforme::Dossiers& dossiers, plateforme::VerrouFichier& verrous);

}  // namespace vartel::coquille
