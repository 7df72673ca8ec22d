#pragma once
// Our own JSON output where the form is exact.
#include <string>
#include <string_view>

namespace vartel::coquille {

// Appends `texte` as a JSON string: quotes, backslash and control characters escaped
// (\b \f \n \r \t, else \u00xx), everything else as is.
void ecrire_chaine_json(std::string& sortie, std::string_view texte);

}  // namespace vartel::coquille
