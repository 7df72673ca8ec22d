/*
 * Builds the desktop entries for a single call to the installation code and returns that code's
 * answer unchanged.
 */
#include "demarrage/copie_installee.h"

#include "vartel/maj/copie_installee.h"
#include "vartel/plateforme/entrees_bureau.h"

namespace vartel::coquille {

std::optional<std::filesystem::path> copie_a_relancer(const plateforme::Dossiers& dossiers) {
  auto bureau = plateforme::entrees_bureau_xdg(dossiers);
  return maj::copie_a_relancer(dossiers, *bureau);
}

}  // namespace vartel::coquille
