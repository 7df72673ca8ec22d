#pragma once
// What the window keeps for the gestures: the desktop facilities, the shortcut registry and
// the channel its presses arrive on, opened by `demarrer_gestes` once the window exists.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gestes/bureau.h"
#include "gestes/raccourcis.h"
#include "vartel/base/canal.h"
#include "vartel/base/repeindre.h"

namespace vartel::coquille {

struct Gestes {
  std::shared_ptr<FacilitesBureau> facilites;  // never null
  std::unique_ptr<RegistreRaccourcis> registre;  // null when global shortcuts are unavailable
  std::optional<Recepteur<plateforme::PressionRaccourci>> pressions;
};

// Opens the facilities (each failure said as "{facility} : {}"), creates the shortcut
// registry (failure: "raccourcis globaux indisponibles : {}") and registers the five
// gestures from the settings' `raccourcis` map. Every press asks `repeindre` for a frame.
Gestes demarrer_gestes(const std::map<std::string, std::string>& raccourcis, PoigneeRepeindre repeindre);

}  // namespace vartel::coquille
