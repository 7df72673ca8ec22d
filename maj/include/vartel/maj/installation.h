#pragma once
// The per-user installation (versioned copy, launcher, icon, desktop entries) and its
// removal, one implementation for "--desinstaller" and for the program's own uninstall run.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "vartel/maj/erreurs.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/resultat.h"

namespace vartel::maj {

// Installs `executable` (the running program) into `racine`; nothing is printed.
Resultat<void, ErreurInstallation> installer(const std::filesystem::path& racine, const std::filesystem::path& executable,
                                             plateforme::EntreesBureau& bureau);
Resultat<void, ErreurInstallation> inscrire_demarrage_auto(plateforme::EntreesBureau& bureau,
                                                           const std::filesystem::path& programme);
// An entry that is not there is a success.
Resultat<void, ErreurInstallation> retirer_demarrage_auto(plateforme::EntreesBureau& bureau);

// Removes the temporary files that writers no longer running left under the root: in the
// root, "donnees", "telechargements", "versions" and each version folder.
void balayer_temporaires(const std::filesystem::path& racine);

// The icon: 256×256 RGBA PNG, a disc of radius 117.76 in 0x7D 0xAF 0xDE.
std::vector<unsigned char> pixels_icone();
Resultat<std::string> png_icone();

// The uninstall question's answer: erase (true), keep (false), none (window closed).
struct ReponseDesinstallation {
  std::mutex verrou;
  std::optional<bool> effacer;
};

struct ContexteDesinstallation {
  plateforme::EntreesBureau* bureau = nullptr;
  std::optional<std::filesystem::path> dossier_donnees;
  // Removes the session's entry from the credential vault; may be empty.
  std::function<Resultat<void>()> effacer_coffre;
  // Ends the running instance before anything is removed (it would otherwise keep its
  // shortcuts and tray and write into the root again); may be empty.
  std::function<void()> arreter_instance = nullptr;
};

struct RapportDesinstallation {
  std::vector<std::filesystem::path> retires;
  std::vector<std::pair<std::string, std::string>> echecs;  // what, the system's text
};

// Desktop entries, then the files, then the root when it is empty. Links are removed as
// links, never followed.
RapportDesinstallation retirer_installation(const std::filesystem::path& racine, bool effacer,
                                            const ContexteDesinstallation& contexte);

// The whole run: root, the question (`poser_question` runs the window and fills the answer),
// the removal, the report lines (failures said through `signaler`). Returns the exit code.
int desinstaller(const plateforme::Dossiers& dossiers,
                 const std::function<void(std::shared_ptr<ReponseDesinstallation>)>& poser_question,
                 const ContexteDesinstallation& contexte, std::ostream& sortie);

}  // namespace vartel::maj
