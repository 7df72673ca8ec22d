/*
 * Chooses the folder the program is installed in and tells whether an executable runs from its
 * version folders. `racine_installation` builds the candidate from the user's local data folder,
 * and `verifier_racine` refuses it when it is relative, a bare root or under a system folder. That
 * last test works on text alone, through `chemin_normalise`, while `lance_depuis_versions`
 * compares paths that `chemin_absolu` has resolved on disk.
 */
#include "vartel/maj/chemins.h"

#include "vartel/core/unicode.h"

namespace vartel::maj {

namespace fs = std::filesystem;
using G = ErreurInstallation::Genre;

namespace {

// Entries take the form `chemin_normalise` gives, lower case with no leading slash; written
// otherwise, an entry would not match.
constexpr std::string_view kDossiersSysteme[] = {
    "bin",  "boot", "dev",  "etc", "lib",   "lib32",  "lib64",   "opt",              "proc",                   "sbin",
    "srv",  "sys",  "usr",  "var", "system", "library", "c:/program files", "c:/program files (x86)", "c:/programdata",
    "c:/windows",
};

}  // namespace

// The profile and roaming folders must be known too, though the root is built from the local one
// alone.
Resultat<fs::path, ErreurInstallation> racine_installation(const plateforme::Dossiers& dossiers) {
  const auto locales = dossiers.donnees_locales();
  if (!dossiers.profil() || !dossiers.donnees_itinerantes() || !locales)
    return echec(erreur_installation(G::VariableAbsente, "dossier de données de l'utilisateur (LOCALAPPDATA, XDG_DATA_HOME, HOME)"));
  return verifier_racine(*locales / kNomProduit);
}

Resultat<fs::path, ErreurInstallation> verifier_racine(const fs::path& candidate) {
  if (!candidate.is_absolute()) return echec(erreur_installation(G::RacineRelative, candidate.string()));
  if (candidate.relative_path().empty()) return echec(erreur_installation(G::DossierSysteme, candidate.string()));
  if (dans_dossier_systeme(chemin_normalise(candidate)))
    return echec(erreur_installation(G::DossierSysteme, candidate.string()));
  return candidate;
}

// Empty segments are dropped and case is folded, so "/usr//Local/" becomes "usr/local".
std::string chemin_normalise(const fs::path& chemin) {
  std::string joint;
  for (const auto& morceau : chemin) {
    if (!joint.empty()) joint += '/';
    joint += morceau == "/" ? std::string("\\") : morceau.string();
  }
  for (auto& c : joint) {
    if (c == '\\') c = '/';
  }
  std::string sortie;
  std::size_t debut = 0;
  while (debut <= joint.size()) {
    auto fin = joint.find('/', debut);
    if (fin == std::string::npos) fin = joint.size();
    if (fin > debut) {
      if (!sortie.empty()) sortie += '/';
      sortie.append(joint, debut, fin - debut);
    }
    debut = fin + 1;
  }
  return core::minuscules(core::utf8_valide(sortie));
}

// A slash must follow the entry: "usr/local" is under "usr", "usrlocal" is not.
bool dans_dossier_systeme(std::string_view normalise) {
  for (const auto entree : kDossiersSysteme) {
    if (normalise == entree) return true;
    if (normalise.size() > entree.size() && normalise.substr(0, entree.size()) == entree && normalise[entree.size()] == '/')
      return true;
  }
  return false;
}

fs::path chemin_absolu(const fs::path& chemin) {
  std::error_code ec;
  // `canonical` resolves links but fails on a path that does not exist; the fallbacks below keep
  // links and ".." as written.
  auto canonique = fs::canonical(chemin, ec);
  if (!ec) return canonique;
  if (chemin.is_absolute()) return chemin;
  auto courant = fs::current_path(ec);
  if (ec) return chemin;
  return courant / chemin;
}

bool lance_depuis_versions(const fs::path& racine, const fs::path& executable) {
  const fs::path exe = chemin_absolu(executable);
  std::error_code ec;
  if (!fs::is_directory(racine / "versions", ec)) return false;
  const fs::path versions = chemin_absolu(racine / "versions");
  // Compared piece by piece, so a sibling folder "versions2" does not pass for "versions".
  auto e = exe.begin();
  for (auto v = versions.begin(); v != versions.end(); ++v, ++e) {
    if (v->empty()) continue;  // a trailing separator
    if (e == exe.end() || *e != *v) return false;
  }
  return true;
}

}  // namespace vartel::maj
