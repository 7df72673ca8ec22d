// Notices through org.freedesktop.Notifications on the session bus.
#include "vartel/plateforme/notifications.h"

namespace vartel::plateforme {

namespace {
class NotificationsAbsentes final : public Notifications {
 public:
  Resultat<void> montrer(const Notification&) override { return echec(std::string("pas de service de notifications")); }
};
}  // namespace

std::unique_ptr<Notifications> creer_notifications() { return std::make_unique<NotificationsAbsentes>(); }

}  // namespace vartel::plateforme
