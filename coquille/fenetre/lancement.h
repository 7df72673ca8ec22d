#pragma once
// The main window's creation: the desktop facilities, the gesture shortcuts, the fonts and
// the App, then the frame loop until the user quits.
#include <optional>
#include <string>

#include "vartel/base/canal.h"
#include "vartel/plateforme/fenetre.h"
#include "vartel/resultat.h"
#include "vues/vues.h"

namespace vartel::coquille {

// The screens' fonts at the window's scale; a font that cannot be read is said on stderr.
void preparer_polices(plateforme::CommandesFenetre& c);

Resultat<void> executer_fenetre_principale(Recepteur<std::string> demandes, std::optional<Vue> vue);

}  // namespace vartel::coquille
