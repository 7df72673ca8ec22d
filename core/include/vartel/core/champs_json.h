#pragma once
// Typed fields of JSON records, one way for every reader (journal, settings, display name,
// service answers): each reader refuses a value of the wrong type with a short text.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vartel/resultat.h"

namespace vartel::core {

// "{nom} : texte attendu" and the like; `nom` empty gives the bare text ("texte attendu").
Resultat<std::string> lire_texte(const nlohmann::json& v, std::string_view nom = {});
Resultat<bool> lire_booleen(const nlohmann::json& v, std::string_view nom = {});
// Any JSON number, integers converted; a non-finite value is refused.
Resultat<double> lire_nombre(const nlohmann::json& v, std::string_view nom = {});

// A list whose elements `lire` reads.
template <class Lire>
auto lire_liste(const nlohmann::json& v, Lire lire, std::string_view nom = {})
    -> Resultat<std::vector<std::decay_t<decltype(*lire(v))>>>;

// A record's field values, in the order of `noms`: from an object by their keys (null for an
// absent key), or from an array holding them in that order, of at least `minimum` elements
// (null for the absent last ones). Anything else is refused.
Resultat<std::vector<const nlohmann::json*>> champs_enregistrement(const nlohmann::json& v,
                                                                   std::initializer_list<std::string_view> noms,
                                                                   std::size_t minimum);

// The text of an error about the field `nom`: "{nom} : {texte}", or `texte` alone.
std::string erreur_champ(std::string_view nom, std::string_view texte);

template <class Lire>
auto lire_liste(const nlohmann::json& v, Lire lire, std::string_view nom)
    -> Resultat<std::vector<std::decay_t<decltype(*lire(v))>>> {
  using T = std::decay_t<decltype(*lire(v))>;
  if (!v.is_array()) return echec(erreur_champ(nom, "liste attendue"));
  std::vector<T> sortie;
  sortie.reserve(v.size());
  for (const auto& element : v) {
    VARTEL_PRENDRE(T lu, lire(element));
    sortie.push_back(std::move(lu));
  }
  return sortie;
}

}  // namespace vartel::core
