#pragma once
// Desktop notifications (toasts).
#include <memory>
#include <string>

#include "vartel/resultat.h"

namespace vartel::plateforme {

struct Notification {
  std::string application;  // e.g. "Vartel"
  std::string titre;
  std::string corps;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Success only when the notification service took the notice; the error says why not.
  virtual Resultat<void> montrer(const Notification& notification) = 0;
};

// org.freedesktop.Notifications on the session bus, connected at each notice.
std::unique_ptr<Notifications> creer_notifications();

}  // namespace vartel::plateforme
