#pragma once
// The session kept from the last run, opened once at start.
#include <filesystem>
#include <optional>
#include <string>

#include "vartel/resultat.h"

namespace vartel::coquille {

// The saved token as the credential vault gives it: none when there is none, an error
// when the vault cannot be read. The vault comes with the sign-in code; until then there
// is never a saved token.
Resultat<std::optional<std::string>> jeton_du_coffre();
bool coffre_disponible();

// The e-mail of "compte.json" in `dossier` when it is text that is not blank.
std::optional<std::string> email_du_compte(const std::filesystem::path& dossier);

// Fills the session record from the vault and "compte.json"; failures are said on stderr
// and leave the session signed out.
void ouvrir_session_sauvee(const std::optional<std::filesystem::path>& dossier);

}  // namespace vartel::coquille
