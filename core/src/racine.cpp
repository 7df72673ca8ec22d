/*
 * Works out the API root: VARTEL_API_URL wins if anything is left once final slashes and "/v1"
 * parts are cut, otherwise the built-in root is returned uncut.
 */
#include "vartel/core/racine.h"

#include "vartel/base/environnement.h"
#include "vartel/core/unicode.h"

namespace vartel::core {

std::string_view racine_api_integree() { return VARTEL_RACINE_API_INTEGREE; }

std::string racine_api() {
  if (auto valeur = lire_environnement("VARTEL_API_URL")) {
    std::string racine = sans_suffixe_v1(*valeur);
    if (!racine.empty()) return racine;
  }
  return std::string(racine_api_integree());
}

std::string sans_suffixe_v1(std::string_view racine) {
  std::string_view texte = rogner(racine);
  // One cut can expose another: "x//v1" becomes "x/", which needs a second pass.
  for (bool change = true; change;) {
    change = false;
    while (texte.ends_with('/')) texte.remove_suffix(1), change = true;
    while (texte.ends_with("/v1")) texte.remove_suffix(3), change = true;
  }
  return std::string(texte);
}

}  // namespace vartel::core
