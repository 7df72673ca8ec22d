#include "donnees.h"

#include "vartel/core/json_strict.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

Resultat<fs::path> dossier_donnees(const plateforme::Dossiers& dossiers) {
  auto locales = dossiers.donnees_locales();
  // The roaming folder is not used, but a system without it is not one we know.
  if (!locales || !dossiers.donnees_itinerantes()) return echec(std::string(kDossierIntrouvable));
  return *locales / "brumelis" / "Vartel" / "data";
}

Resultat<fs::path> dossier_donnees() { return dossier_donnees(plateforme::dossiers_systeme()); }

std::optional<fs::path> dossier_donnees_connu() {
  auto d = dossier_donnees();
  return d.ok() ? std::optional<fs::path>(*d) : std::nullopt;
}

Resultat<void> creer_dossier_donnees(const fs::path& dossier) { return plateforme::creer_dossier_prive(dossier); }

VerrouJournal& init_verrou_journal() {
  static VerrouJournal verrou(dossier_donnees_connu());
  return verrou;
}

VerrouJournal::Garde verrouiller_journal() { return init_verrou_journal().prendre(); }

std::optional<NomEnCache> lire_nom_affiche(const fs::path& dossier) {
  auto texte = plateforme::lire_fichier(dossier / "nom-affiche.json");
  if (!texte.ok()) return std::nullopt;
  auto json = core::lire_json_strict(*texte);
  if (!json.ok() || !json->is_object()) return std::nullopt;
  auto email = json->find("email");
  auto nom = json->find("nom");
  if (email == json->end() || nom == json->end() || !email->is_string() || !nom->is_string()) return std::nullopt;
  return NomEnCache{email->get<std::string>(), nom->get<std::string>()};
}

std::optional<NomEnCache> charger_nom_affiche() {
  auto d = dossier_donnees_connu();
  return d ? lire_nom_affiche(*d) : std::nullopt;
}

GardeNomAffiche verrou_nom_affiche() {
  static std::mutex mutex;
  static std::optional<NomEnCache> nom = charger_nom_affiche();
  return GardeNomAffiche{std::unique_lock(mutex), nom};
}

}  // namespace vartel::coquille
