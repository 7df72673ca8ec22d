#pragma once
// Hands a web address to the user's default browser.
#include <string>
#include <string_view>

#include "vartel/resultat.h"

namespace vartel::plateforme {

// True for an address that may reach a browser: "http://" or "https://" (any case) followed
// by a host, and no control character or space anywhere.
bool adresse_web(std::string_view adresse);

// Opens the address with the desktop's launcher (xdg-open, run with an argument list and
// waited for). Other addresses are refused before anything is started.
Resultat<void> ouvrir_dans_navigateur(std::string_view adresse);

// When VARTEL_ADRESSE_DEPOT is set, valid UTF-8 and not blank, writes exactly the address
// into the file it names instead of opening it: a plain file is created or replaced whole at
// once, as remplacer_fichier does, a link, pipe or device written through; no folder is
// created. Otherwise opens it as ouvrir_dans_navigateur does. Errors are the system's texts.
Resultat<void> ouvrir_adresse(std::string_view adresse);

}  // namespace vartel::plateforme
