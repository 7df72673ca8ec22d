#pragma once
// The system's failure causes (errno values, error codes of the standard library) as the short
// French texts every message of the program carries; the one place they are worded.
#include <string>
#include <system_error>

namespace vartel {

// "plus de place sur le disque" for ENOSPC, and so on; a value without a text of its own gives
// "erreur système {n}".
std::string texte_errno(int err);
// The same for an error code of the system's category; another category keeps its own text.
std::string texte_erreur(const std::error_code& code);

}  // namespace vartel
