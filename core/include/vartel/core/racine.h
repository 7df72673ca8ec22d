#pragma once
// The root address of the maker's services.
#include <string>
#include <string_view>

namespace vartel::core {

// The built-in HTTPS root, without a trailing "/" or "/v1".
std::string_view racine_api_integree();

// VARTEL_API_URL through sans_suffixe_v1 when that leaves text, else the built-in root.
std::string racine_api();

// Trimmed, then every trailing "/" and every trailing "/v1" removed, until none is left.
std::string sans_suffixe_v1(std::string_view racine);

}  // namespace vartel::core
