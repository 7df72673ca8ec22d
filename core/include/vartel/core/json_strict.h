#pragma once
// A JSON reader for exact formats: one value, white space around it, no key given twice.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vartel/resultat.h"

namespace vartel::core {

Resultat<nlohmann::json> lire_json_strict(std::string_view texte);

}  // namespace vartel::core
