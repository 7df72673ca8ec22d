/*
 * Turns the update and installation errors into the French text shown to the user. `erreur_maj`
 * and `erreur_installation` build an error from its kind and a detail, and `texte` puts the two
 * into words. `depuis_maj` carries an update error over into the installation's type.
 */
#include "vartel/maj/erreurs.h"

namespace vartel::maj {

std::string ErreurMaj::texte() const {
  switch (genre) {
    case Genre::Io: return "lecture ou ecriture impossible : " + detail;
    case Genre::FluxIllisible: return "flux JSON illisible : " + detail;
    case Genre::AdresseInconnue: return "adresse de flux inconnue : " + detail;
    case Genre::ChampInvalide: return "champ « " + detail + " » invalide";
    case Genre::VersionIllisible: return "version « " + detail + " » illisible";
    case Genre::TelechargementRefuse: return "telechargement refuse : " + detail;
    // Uses the two sizes instead of `detail`; `erreur_maj` does not fill them, so the code
    // reporting this kind must set them itself.
    case Genre::Taille:
      return "taille recue " + std::to_string(recue) + " octets, attendue " + std::to_string(attendue);
    case Genre::Empreinte: return "empreinte SHA-256 differente de celle du flux";
    case Genre::Signature: return "signature Ed25519 refusee";
    case Genre::AucunPointeur: return "aucun pointeur de version dans " + detail;
  }
  // Reached only by a value outside the enumeration; with no `default` above, a compiler can warn
  // when a new kind has no case.
  return detail;
}

ErreurMaj erreur_maj(ErreurMaj::Genre genre, std::string detail) {
  ErreurMaj e;
  e.genre = genre;
  e.detail = std::move(detail);
  return e;
}

std::string ErreurInstallation::texte() const {
  switch (genre) {
    case Genre::VariableAbsente: return "variable d'environnement absente : " + detail;
    case Genre::DossierSysteme: return "installation refusée dans un dossier système : " + detail;
    case Genre::RacineRelative: return "racine d'installation relative : " + detail;
    case Genre::ChampInvalide: return "champ « " + detail + " » invalide";
    case Genre::AucunPointeur: return "aucun pointeur de version : rien n'est installe";
    case Genre::IconeIllisible: return "icone illisible : " + detail;
    case Genre::RaccourciImpossible: return "raccourci impossible : " + detail;
    // Already a whole sentence made by `depuis_maj`, so no prefix is added.
    case Genre::Maj: return detail;
    case Genre::Io: return "lecture ou ecriture impossible : " + detail;
    case Genre::CommandeEchouee: return "commande système en échec : " + detail;
  }
  return detail;
}

ErreurInstallation erreur_installation(ErreurInstallation::Genre genre, std::string detail) {
  ErreurInstallation e;
  e.genre = genre;
  e.detail = std::move(detail);
  return e;
}

// The original kind is lost here: callers can read the text but no longer tell a bad signature
// from a bad size.
ErreurInstallation depuis_maj(const ErreurMaj& e) { return erreur_installation(ErreurInstallation::Genre::Maj, e.texte()); }

}  // namespace vartel::maj
