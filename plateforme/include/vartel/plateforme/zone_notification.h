#pragma once
// The program's icon in the desktop's notification area, with its menu. Every choice made
// in the menu reaches the caller as the chosen row's identifier.
#include <memory>
#include <string>
#include <vector>

#include "vartel/base/canal.h"
#include "vartel/base/image_rgba.h"
#include "vartel/base/repeindre.h"
#include "vartel/resultat.h"

namespace vartel::plateforme {

// One row of the menu, top to bottom.
struct LigneMenu {
  bool separateur = false;
  std::string texte;
  bool actif = true;
};

struct DescriptionZone {
  std::string nom;         // the application's name, also the tooltip
  ImageRgba icone;         // R, G, B, A rows, top to bottom
  std::vector<LigneMenu> lignes;
};

// Which part could not be made: the menu, or the icon that carries it.
struct ErreurZone {
  enum class Etape { Menu, Icone } etape;
  std::string texte;
};

class ZoneNotification {
 public:
  virtual ~ZoneNotification() = default;
  // The identifier of each row, in the order of the description (separators included).
  virtual const std::vector<std::string>& identifiants() const = 0;
  // Changes one row; giving the value it already has costs nothing. Unknown ids are ignored.
  virtual void changer_texte(const std::string& id, const std::string& texte) = 0;
  virtual void changer_actif(const std::string& id, bool actif) = 0;
};

// A StatusNotifierItem with its menu on the session bus, served by a thread of its own. Each
// click on an enabled row sends the row's identifier on `choix`, then asks `repeindre` (may
// be null); the menu about to open asks `repeindre` too, so its rows can be refreshed. Fails when the session bus or the notification area's host is missing; the icon
// goes away with the object.
Resultat<std::unique_ptr<ZoneNotification>, ErreurZone> creer_zone_notification(DescriptionZone description,
                                                                                 Emetteur<std::string> choix,
                                                                                 PoigneeRepeindre repeindre);

}  // namespace vartel::plateforme
