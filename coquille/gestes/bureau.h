#pragma once
// The desktop facilities of this machine, opened once for the window's life.
#include <memory>
#include <string>
#include <vector>

#include "gestes/selection.h"
#include "vartel/plateforme/capture_bureau.h"
#include "vartel/plateforme/notifications.h"

namespace vartel::coquille {

struct FacilitesBureau {
  std::unique_ptr<plateforme::Fenetres> fenetres;
  std::unique_ptr<plateforme::Clavier> clavier;
  std::unique_ptr<plateforme::PressePapiers> presse_papiers;
  std::unique_ptr<plateforme::SelectionPrimaire> primaire;
  std::unique_ptr<plateforme::CaptureBureau> capture;
  std::unique_ptr<plateforme::Notifications> notifications;
  // One line per facility that could not be opened ("presse-papiers : {}"...).
  std::vector<std::string> erreurs;

  Bureau bureau() const { return {fenetres.get(), clavier.get(), presse_papiers.get(), primaire.get()}; }
};

FacilitesBureau ouvrir_facilites_bureau();

}  // namespace vartel::coquille
