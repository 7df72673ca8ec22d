#pragma once
// The one HTTP exchange of the account side, over the program's HTTP client.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartel/resultat.h"

namespace vartel::compte::detail {

struct RequeteHttp {
  std::string methode;
  std::string url;
  std::string jeton;                        // sent as "Authorization: Bearer {}"
  std::optional<std::string> corps_json;    // sent with the JSON content type
  std::optional<std::string> action;        // "X-Vartel-Action"
  bool entetes_service = false;             // adds the platform and version headers
  std::chrono::milliseconds limite{15'000};
};

struct ReponseHttp {
  std::uint16_t statut = 0;
  std::string corps;
};

// An answer with any status, a 3xx included (redirects are never followed to plain http);
// an error text when no answer came.
Resultat<ReponseHttp> echanger(const RequeteHttp& requete);

}  // namespace vartel::compte::detail
