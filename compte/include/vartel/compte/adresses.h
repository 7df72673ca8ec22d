#pragma once
// Addresses of the sign-in road: parameters and fragments joined by the address's own
// rules, path segments escaped, and the check of addresses received from the service.
#include <string>
#include <string_view>

namespace vartel::compte {

// The address with "nom=valeur" added to its query (before any fragment): after "?" when it
// has no query yet, else after "&".
std::string avec_parametre(std::string_view adresse, std::string_view nom, std::string_view valeur);
// The address with "nom=valeur" added to its fragment: after "#" when it has none yet, else
// after "&".
std::string avec_fragment(std::string_view adresse, std::string_view nom, std::string_view valeur);
// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) percent-encoded, so the text stays
// one path segment.
std::string segment_encode(std::string_view texte);
// An address received from the service may be opened: absolute https, or http to a loopback
// host, with no control character nor space.
bool adresse_service_sure(std::string_view adresse);

}  // namespace vartel::compte
