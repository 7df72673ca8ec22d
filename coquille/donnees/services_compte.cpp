/*
 * Fills the account side's service table with callbacks into this application's data, starting
 * from the default services. Settings and journal are fetched at each call, so later changes are
 * seen.
 */
#include "donnees/services_compte.h"

#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "donnees/reglages.h"
#include "vartel/compte/etat_compte.h"
#include "vartel/compte/services.h"

namespace vartel::coquille {

void installer_services_compte() {
  compte::ServicesCompte s = compte::services_par_defaut();
  s.dossier_donnees = [] { return dossier_donnees_connu(); };
  s.partage_progression = [] { return reglages_actuels().partager_progression; };
  s.charger_journal = [] { return charger_journal(); };
  s.ecrire_nom_affiche = [](std::optional<std::string> nom, std::optional<std::string> email) {
    auto garde = compte::ecrire_fichier_nom_affiche(dossier_donnees_connu(), nom, email);
    // Locked only after the file is written, so readers of the cache do not wait for the disk.
    auto cache = verrou_nom_affiche();
    cache.nom = garde ? std::optional<NomEnCache>(NomEnCache{garde->email, garde->nom}) : std::nullopt;
  };
  compte::installer_services(std::move(s));
}

}  // namespace vartel::coquille
