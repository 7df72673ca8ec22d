/*
 * Reads typed fields out of parsed JSON and reports a mismatch as a French message instead of an
 * exception. champs_enregistrement first locates the fields of a record, then the lire_ functions
 * check and convert single values. A field's name prefixes its error.
 */
#include "vartel/core/champs_json.h"

#include <cmath>

namespace vartel::core {

using nlohmann::json;

// For example, "date" and "nombre attendu" give "date : nombre attendu"; an empty name leaves the
// text alone.
std::string erreur_champ(std::string_view nom, std::string_view texte) {
  if (nom.empty()) return std::string(texte);
  return std::string(nom) + " : " + std::string(texte);
}

Resultat<std::string> lire_texte(const json& v, std::string_view nom) {
  if (!v.is_string()) return echec(erreur_champ(nom, "texte attendu"));
  return v.get<std::string>();
}

Resultat<bool> lire_booleen(const json& v, std::string_view nom) {
  if (!v.is_boolean()) return echec(erreur_champ(nom, "booléen attendu"));
  return v.get<bool>();
}

Resultat<double> lire_nombre(const json& v, std::string_view nom) {
  double nombre = 0.0;
  // Unsigned is tested first because is_number_integer() is also true for unsigned values, and
  // reading a large one as signed would change it. Integers beyond 2^53 may be rounded.
  if (v.is_number_unsigned())
    nombre = static_cast<double>(v.get<json::number_unsigned_t>());
  else if (v.is_number_integer())
    nombre = static_cast<double>(v.get<json::number_integer_t>());
  else if (v.is_number_float())
    nombre = v.get<json::number_float_t>();
  else
    return echec(erreur_champ(nom, "nombre attendu"));
  if (!std::isfinite(nombre)) return echec(erreur_champ(nom, "nombre fini attendu"));
  return nombre;
}

Resultat<std::vector<const json*>> champs_enregistrement(const json& v, std::initializer_list<std::string_view> noms,
                                                         std::size_t minimum) {
  // The result follows the order of `noms`, with null for an absent field. The pointers lead into
  // `v`, which must outlive them unchanged.
  std::vector<const json*> champs(noms.size(), nullptr);
  if (v.is_object()) {
    std::size_t i = 0;
    for (std::string_view nom : noms) {
      if (const auto it = v.find(nom); it != v.end()) champs[i] = &*it;
      ++i;
    }
    return champs;
  }
  if (!v.is_array()) return echec(std::string("enregistrement : objet ou tableau attendu"));
  // With three names and a minimum of 2, an array of two leaves the third pointer null, while one
  // or four elements are refused. The object form does not check the minimum.
  if (v.size() < minimum || v.size() > noms.size())
    return echec("enregistrement en tableau : " +
                 (minimum == noms.size() ? std::to_string(minimum)
                                         : std::to_string(minimum) + " à " + std::to_string(noms.size())) +
                 " éléments attendus");
  for (std::size_t i = 0; i < v.size(); ++i) champs[i] = &v[i];
  return champs;
}

}  // namespace vartel::core
