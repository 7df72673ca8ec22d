/*
 * Builds the default table of account functions and keeps the process's current one. A caller
 * takes services_par_defaut, may replace entries, and passes the result to installer_services;
 * services then returns a copy, so the functions run outside the table's mutex. The default
 * download folder is looked up in the user's XDG file, with the home folder as fallback.
 */
#include "vartel/compte/services.h"

#include <chrono>
#include <sstream>
#include <mutex>

#include "etat_processus.h"
#include "vartel/compte/session.h"
#include "vartel/core/racine.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::compte {

namespace {

// One XDG_DOWNLOAD_DIR="$HOME/..." line of user-dirs.dirs.
std::optional<std::filesystem::path> ligne_user_dirs(const std::string& ligne, const std::filesystem::path& maison) {
  constexpr std::string_view cle = "XDG_DOWNLOAD_DIR=\"";
  // The key itself ends in a quote, so the length test demands a second, closing one; a bare key
  // would otherwise pass and make the count below wrap around.
  if (!ligne.starts_with(cle) || ligne.size() < cle.size() + 1 || ligne.back() != '"') return std::nullopt;
  std::string valeur = ligne.substr(cle.size(), ligne.size() - cle.size() - 1);
  // The slash goes too: joined to a path starting with "/", `maison` would be discarded.
  if (valeur.starts_with("$HOME/")) return maison / valeur.substr(6);
  if (valeur == "$HOME") return maison;
  if (!valeur.starts_with("/")) return std::nullopt;
  return std::filesystem::path(valeur);
}

}  // namespace

std::optional<std::filesystem::path> telechargements_xdg() {
  const auto& dossiers = plateforme::dossiers_systeme();
  const auto maison = dossiers.profil();
  if (!maison) return std::nullopt;
  if (const auto config = dossiers.donnees_itinerantes()) {
    // The user's file (maybe a link to dotfiles): never a FIFO to wait on or a device.
    auto texte = plateforme::lire_fichier_regulier(*config / "user-dirs.dirs", std::size_t{64} << 10,
                                                   plateforme::Lien::suivi);
    // An unreadable file counts as empty text, which leads to the home folder.
    std::istringstream lignes(texte.ok() ? *texte : std::string());
    for (std::string ligne; std::getline(lignes, ligne);) {
      // A rejected line does not end the search: the first usable one wins.
      if (auto d = ligne_user_dirs(ligne, *maison)) return d;
    }
  }
  return maison;
}

ServicesCompte services_par_defaut() {
  ServicesCompte s;
  s.jeton_acces = jeton_acces;
  s.racine_api = [] { return core::racine_api(); };
  s.email_session = [] {
    return std::visit(
        [](const auto& st) -> std::optional<std::string> {
          // Chosen at compile time for each status type: one without an `email` member yields
          // none.
          if constexpr (requires { st.email; }) return st.email;
          else return std::nullopt;
        },
        statut_session());
  };
  s.fermer_session = fermer_session;
  s.ecrire_nom_affiche = [](std::optional<std::string>, std::optional<std::string>) {};
  s.dossier_donnees = [] { return std::optional<std::filesystem::path>(); };
  s.dossier_telechargements = telechargements_xdg;
  s.partage_progression = [] { return true; };
  s.charger_journal = [] { return std::vector<core::JournalEntry>(); };
  s.maintenant = [] {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives 0, never a negative time.
    return std::max<std::int64_t>(0, s.count());
  };
  return s;
}

void installer_services(ServicesCompte services) {
  auto& s = processus::services();
  std::lock_guard garde(s.mutex);
  s.services = std::move(services);
}

ServicesCompte services() {
  auto& s = processus::services();
  std::lock_guard garde(s.mutex);
  // The copy is made before the lock is released.
  return s.services;
}

}  // namespace vartel::compte
