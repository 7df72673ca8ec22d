#include "vartel/compte/session.h"

#include <cstdlib>

#include "vartel/core/unicode.h"

namespace vartel::compte {

GardeSession verrou_session() {
  static std::mutex mutex;
  static EtatSession etat;
  return GardeSession{std::unique_lock(mutex), etat};
}

StatutSession statut_de(const EtatSession& etat) {
  if (!etat.jeton) return statut::Deconnecte{};
  if (etat.gardee) return statut::Connecte{etat.email};
  return statut::ConnecteNonGarde{etat.email};
}

StatutSession statut_session() {
  auto garde = verrou_session();
  return statut_de(garde.etat);
}

std::optional<std::string> jeton_acces() {
  if (const char* code = std::getenv("VARTEL_ACCESS_CODE"); code != nullptr && core::utf8_valide(code) == code) {
    auto rogne = core::rogner(code);
    if (!rogne.empty()) return std::string(rogne);
  }
  auto garde = verrou_session();
  return garde.etat.jeton;
}

}  // namespace vartel::compte
