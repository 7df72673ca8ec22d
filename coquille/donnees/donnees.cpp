/*
 * Finds the per-user data folder, writes marker files in it and reads the cached display name.
 * Everything starts from dossier_donnees, which only computes a path; the folder is created when a
 * marker is written. The journal lock and the name cache live in the process state, and the
 * functions here give access to them.
 */
#include "donnees/donnees.h"

#include "donnees/etat_processus.h"
#include "vartel/base/diagnostic.h"
#include "vartel/compte/etat_compte.h"
#include "vartel/core/champs_json.h"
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

// Drops the error text, for callers that can go on without a folder.
std::optional<fs::path> dossier_donnees_connu() {
  auto d = dossier_donnees();
  return d.ok() ? std::optional<fs::path>(*d) : std::nullopt;
}

Resultat<void> creer_dossier_donnees(const fs::path& dossier) { return plateforme::creer_dossier_prive(dossier); }

// nom must be a relative name: joining an absolute path would replace the folder.
Resultat<void> ecrire_marqueur(const fs::path& dossier, std::string_view nom) {
  const fs::path marqueur = dossier / nom;
  auto cree = creer_dossier_donnees(dossier);
  // The write is tried only once the folder is there; either failure ends up in ecrit, so both get
  // the marker's path in front.
  auto ecrit = cree.ok() ? plateforme::remplacer_fichier(marqueur, "1\n") : Resultat<void>(echec(cree.erreur()));
  if (!ecrit.ok()) return echec(marqueur.string() + " : " + ecrit.erreur());
  return {};
}

VerrouJournal& init_verrou_journal() { return processus::verrou_journal(); }

namespace {

// An object with both fields, or the array of their values in that order.
std::optional<NomEnCache> nom_affiche_de(std::string_view texte) {
  auto json = core::lire_json_strict(texte, {"email", "nom"});
  if (!json.ok()) return std::nullopt;
  auto champs = core::champs_enregistrement(*json, {"email", "nom"}, 2);
  // The fields come as pointers, and a missing one is null: both are checked before they are
  // followed below.
  if (!champs.ok() || (*champs)[0] == nullptr || (*champs)[1] == nullptr) return std::nullopt;
  auto email = core::lire_texte(*(*champs)[0]);
  auto nom = core::lire_texte(*(*champs)[1]);
  if (!email.ok() || !nom.ok()) return std::nullopt;
  return NomEnCache{std::move(*email), std::move(*nom)};
}

}  // namespace

std::optional<NomEnCache> lire_nom_affiche(const fs::path& dossier) {
  const fs::path fichier = dossier / "nom-affiche.json";
  // The parser is handed over with the size limit, so its empty result is what marks the content
  // as not a valid record.
  return plateforme::lire_ou_ecarter(fichier, compte::kTailleMaxNomAffiche, "nom affiche", nom_affiche_de);
}

std::optional<NomEnCache> charger_nom_affiche() {
  auto d = dossier_donnees_connu();
  return d ? lire_nom_affiche(*d) : std::nullopt;
}

GardeNomAffiche verrou_nom_affiche() {
  auto& n = processus::nom_affiche();
  // The guard carries the lock along with a reference to the cache: use the reference only while
  // the guard lives.
  return GardeNomAffiche{std::unique_lock(n.mutex), n.nom};
}

}  // namespace vartel::coquille
