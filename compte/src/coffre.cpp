/*
 * Opens the vault entry that holds the session token, from a replaceable factory or, when none is
 * set, from the system vault.
 */
#include "vartel/compte/coffre.h"

#include <mutex>

#include "etat_processus.h"

namespace vartel::compte {

std::string_view service_coffre() { return VARTEL_SERVICE_COFFRE; }

void remplacer_coffre(FabriqueCoffre f) {
  auto& c = processus::coffre();
  std::lock_guard garde(c.mutex);
  c.fabrique = std::move(f);
}

Resultat<std::unique_ptr<plateforme::EntreeCoffre>> entree_coffre() {
  FabriqueCoffre f;
  {
    auto& c = processus::coffre();
    std::lock_guard garde(c.mutex);
    // Copied under the lock and called after it is released, so the factory may take its time or
    // be replaced meanwhile.
    f = c.fabrique;
  }
  auto entree = f ? f() : plateforme::entree_coffre_systeme(service_coffre(), "session");
  if (!entree.ok()) return echec("coffre indisponible : " + entree.erreur());
  return entree;
}

bool coffre_disponible() {
  auto entree = entree_coffre();
  if (!entree.ok()) return false;
  auto lu = (*entree)->lire();
  // A missing entry still proves that the vault answers, so it counts as available.
  return lu.ok() || lu.erreur().absent;
}

Resultat<void> effacer_jeton_coffre() {
  VARTEL_PRENDRE(auto entree, entree_coffre());
  if (auto efface = entree->effacer(); !efface.ok()) return echec("jeton reste dans le coffre : " + efface.erreur());
  return {};
}

}  // namespace vartel::compte
