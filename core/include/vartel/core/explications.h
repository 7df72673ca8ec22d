#pragma once
// Explanations of a streamed correction: what the service sends and what the program keeps.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vartel/resultat.h"

namespace vartel::core {

// One explanation as the service sends it.
struct Dto {
  std::string before;
  std::string after;
  std::string rule;
  std::string why;
  std::optional<std::string> severity;

  // An object is read by keys, an array by position; any other value is an error.
  static Resultat<Dto> from_value(const nlohmann::json& valeur);
  static Resultat<Dto> visit_map(const nlohmann::json& objet);
  static Resultat<Dto> visit_seq(const nlohmann::json& tableau);
};

// One explanation as the program keeps it.
struct Explanation {
  std::string before;
  std::string after;
  std::string rule;
  std::string why;
  bool minor = false;

  static Explanation from_dto(const Dto& dto);
  bool operator==(const Explanation&) const = default;
};

// Lenient reader of the explanation text that follows the end marker; never fails.
std::vector<Explanation> parse_explanations(std::string_view texte);

}  // namespace vartel::core
