#pragma once
// The desktop's credential vault: one secret per (service, user) pair.
#include <memory>
#include <string>
#include <string_view>

#include "vartel/resultat.h"

namespace vartel::plateforme {

struct ErreurCoffre {
  bool absent = false;  // no such entry
  std::string detail;   // the vault's own text otherwise
};

// One entry of the vault.
class EntreeCoffre {
 public:
  virtual ~EntreeCoffre() = default;
  virtual Resultat<std::string, ErreurCoffre> lire() = 0;
  // Stores the secret, replacing the entry's previous one.
  virtual Resultat<void> ranger(std::string_view secret) = 0;
  // Deletes the entry; a missing entry counts as success.
  virtual Resultat<void> effacer() = 0;
};

// The entry (service, utilisateur) of the desktop's Secret Service; the vault's text on
// failure. Nothing is contacted before the first call on the entry.
Resultat<std::unique_ptr<EntreeCoffre>> entree_coffre_systeme(std::string_view service, std::string_view utilisateur);

}  // namespace vartel::plateforme
