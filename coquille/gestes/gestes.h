#pragma once
// What the window keeps for the gestures: the desktop facilities, the shortcut registry and
// the channel its presses arrive on. `demarrer_gestes` is the gesture part of creer_app,
// `gestes_presses` the draining that App::update does every frame.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gestes/bureau.h"
#include "gestes/raccourcis.h"
#include "vartel/base/canal.h"
#include "vartel/base/repeindre.h"

namespace vartel::coquille {

struct Gestes {
  FacilitesBureau facilites;
  std::optional<RegistreRaccourcis> registre;  // absent when global shortcuts are unavailable
  std::optional<Recepteur<plateforme::PressionRaccourci>> pressions;

  Bureau bureau() const { return facilites.bureau(); }
};

// Opens the facilities (each failure said as "{facility} : {}"), creates the shortcut
// registry (failure: "raccourcis globaux indisponibles : {}") and registers the five
// gestures from the settings' `raccourcis` map. Every press asks `repeindre` for a frame.
Gestes demarrer_gestes(const std::map<std::string, std::string>& raccourcis, PoigneeRepeindre repeindre);

// The gestures pressed since the last call, in order.
std::vector<Geste> gestes_presses(Gestes& gestes);

}  // namespace vartel::coquille
