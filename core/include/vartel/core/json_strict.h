#pragma once
// A JSON reader for exact formats: one value over the whole text, white space around it, no
// field of a record given twice.
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vartel/resultat.h"

namespace vartel::core {

// The records are the objects that stand at the top or only inside arrays; a key of `champs`
// given twice in one of them is refused ("clé en double"), and so is any key given twice in
// the object value of a record field named in `tables`. Other keys, and the keys of any other
// nested object, may repeat (the last one counts).
Resultat<nlohmann::json> lire_json_strict(std::string_view texte, std::initializer_list<std::string_view> champs,
                                          std::initializer_list<std::string_view> tables = {});

// The same for answers whose every object is exact: no key given twice in any object.
Resultat<nlohmann::json> lire_json_strict(std::string_view texte);

}  // namespace vartel::core
