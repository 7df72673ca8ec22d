#pragma once
// Strict JSON reading of our data files: one value, white space around it only, valid
// UTF-8, and no key given twice in any object.
#include <string_view>

#include <nlohmann/json.hpp>

#include "vartel/resultat.h"

namespace vartel::coquille {

Resultat<nlohmann::json> lire_json_strict(std::string_view texte);

}  // namespace vartel::coquille
