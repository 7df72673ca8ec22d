/*
 * Parses a whole text as one JSON value and turns parser exceptions into an error result. A
 * callback follows the parse to spot repeated keys, which the library would otherwise accept
 * silently.
 */
#include "json_strict.h"

#include <set>
#include <string>
#include <vector>

namespace vartel::coquille {

Resultat<nlohmann::json> lire_json_strict(std::string_view texte) {
  using nlohmann::json;
  // One set of seen keys per open object; the callback sees every key before its value.
  std::vector<std::set<std::string>> cles;
  bool doublon = false;
  auto surveiller = [&](int, json::parse_event_t evenement, json& valeur) {
    switch (evenement) {
      case json::parse_event_t::object_start:
        cles.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!cles.empty()) cles.pop_back();
        break;
      case json::parse_event_t::key:
        // Only the innermost open object counts: {"a":{"a":1}} passes, {"a":1,"a":2} does not.
        if (!cles.empty() && !cles.back().insert(valeur.get<std::string>()).second) doublon = true;
        break;
      default:
        break;
    }
    return true;
  };
  try {
    json valeur = json::parse(texte.begin(), texte.end(), surveiller);
    // Tested after the parse, so a syntax error is reported ahead of a repeated key.
    if (doublon) return echec(std::string("clé donnée deux fois"));
    return valeur;
  } catch (const std::exception& e) {
    return echec(std::string(e.what()));
  }
}

}  // namespace vartel::coquille
