#pragma once
// What the desktop knows of the installed program: its menu entry (with an uninstall
// action), the handler of its "vartel:" links and its session-start entry.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/plateforme/dossiers.h"
#include "vartel/resultat.h"

namespace vartel::plateforme {

class EntreesBureau {
 public:
  virtual ~EntreesBureau() = default;
  // The menu entry starting `lanceur`, with an action starting it with "--desinstaller".
  virtual Resultat<void> poser_entree_menu(const std::filesystem::path& lanceur,
                                           const std::filesystem::path& icone) = 0;
  // Makes `programme`, given `arguments` then the link, the default handler of the scheme;
  // other programs' associations are kept.
  virtual Resultat<void> poser_gestionnaire_liens(const std::filesystem::path& programme,
                                                  const std::vector<std::string>& arguments) = 0;
  // Starts `programme` when the user's session opens.
  virtual Resultat<void> poser_demarrage_auto(const std::filesystem::path& programme) = 0;
  virtual bool demarrage_auto_present() const = 0;
  // Removals: an entry that is not there is a success.
  virtual Resultat<void> retirer_demarrage_auto() = 0;
  virtual Resultat<void> retirer_gestionnaire_liens() = 0;
  virtual Resultat<void> retirer_entree_menu() = 0;
};

// Desktop entry files under XDG_DATA_HOME/applications and XDG_CONFIG_HOME/autostart, the
// association merged into XDG_CONFIG_HOME/mimeapps.list (through a link to its file, when it
// is one), folders asked of `dossiers` at each call.
std::unique_ptr<EntreesBureau> entrees_bureau_xdg(const Dossiers& dossiers);

namespace xdg {

inline constexpr std::string_view kEntreeMenu = "vartel.desktop";
inline constexpr std::string_view kEntreeLiens = "vartel-lien.desktop";
inline constexpr std::string_view kTypeLiens = "x-scheme-handler/vartel";

// The Exec value starting `programme` with `arguments` (then "%u" when `avec_lien`), each
// quoted only where the Desktop Entry rules require it and escaped by them; an error for a
// text holding a control character.
Resultat<std::string> ligne_exec(const std::filesystem::path& programme, const std::vector<std::string>& arguments,
                                 bool avec_lien);

// mimeapps.list with our association set (`poser`: ours first, the other handlers of the
// type kept after it) or removed (the others left as they were), every other line kept.
std::string fusionner_mimeapps(std::string_view existant, bool poser);

}  // namespace xdg

}  // namespace vartel::plateforme
