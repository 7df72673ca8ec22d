#include "vartel/compte/coffre.h"

#include <mutex>

namespace vartel::compte {

namespace {

std::mutex& mutex_fabrique() {
  static std::mutex m;
  return m;
}

FabriqueCoffre& fabrique() {
  static FabriqueCoffre f;
  return f;
}

}  // namespace

std::string_view service_coffre() { return VARTEL_SERVICE_COFFRE; }

void remplacer_coffre(FabriqueCoffre f) {
  std::lock_guard garde(mutex_fabrique());
  fabrique() = std::move(f);
}

Resultat<std::unique_ptr<plateforme::EntreeCoffre>> entree_coffre() {
  FabriqueCoffre f;
  {
    std::lock_guard garde(mutex_fabrique());
    f = fabrique();
  }
  auto entree = f ? f() : plateforme::entree_coffre_systeme(service_coffre(), "session");
  if (!entree.ok()) return echec("coffre indisponible : " + entree.erreur());
  return entree;
}

bool coffre_disponible() {
  auto entree = entree_coffre();
  if (!entree.ok()) return false;
  auto lu = (*entree)->lire();
  return lu.ok() || lu.erreur().absent;
}

Resultat<void> effacer_jeton_coffre() {
  VARTEL_PRENDRE(auto entree, entree_coffre());
  if (auto efface = entree->effacer(); !efface.ok()) return echec("jeton reste dans le coffre : " + efface.erreur());
  return {};
}

}  // namespace vartel::compte
