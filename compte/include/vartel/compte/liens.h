#pragma once
// Links of the "vartel://" scheme that the system hands to the program: a sign-in return
// ("vartel://auth?code=...") or an invitation ("vartel://invite?token=inv_...").
#include <optional>
#include <string>
#include <string_view>

namespace vartel::compte {

// The code of a sign-in return, taken verbatim; none for any other text.
std::optional<std::string> lire_retour_connexion(std::string_view lien);

// The invitation token of an invitation link; none for any other text.
std::optional<std::string> lien_invitation(std::string_view lien);

// An invitation token ("inv_" and 32 more of [A-Za-z0-9_-]) found in a text: the text
// itself, the end of an address after "#", or a "token=" parameter.
std::optional<std::string> jeton_invitation(std::string_view texte);

}  // namespace vartel::compte
