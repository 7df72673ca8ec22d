#pragma once
// The main window's creation: the desktop facilities, the gesture shortcuts, the fonts and
// the App, then the frame loop until the user quits.
#include <optional>
#include <string>

#include "vartel/base/canal.h"
#include "vartel/resultat.h"
#include "vues.h"

namespace vartel::coquille {

Resultat<void> executer_fenetre_principale(Recepteur<std::string> demandes, std::optional<Vue> vue);

}  // namespace vartel::coquille
