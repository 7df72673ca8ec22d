// Notices through org.freedesktop.Notifications on the session bus (sd-bus).
#include <memory>

#include "bus.h"
#include "vartel/plateforme/notifications.h"

namespace vartel::plateforme {

namespace {

using dbus::FermerBus;
using dbus::LibererMessage;
using dbus::texte_errno;

// Keeps no state: a notice opens a connection, makes one Notify call, waits for its reply and
// closes the connection on every return path.
class NotificationsDbus final : public Notifications {
 public:
  Resultat<void> montrer(const Notification& n) override {
    sd_bus* brut = nullptr;
    int r = sd_bus_open_user(&brut);
    if (r < 0) return echec("bus de session inaccessible : " + texte_errno(r));
    std::unique_ptr<sd_bus, FermerBus> bus(brut);
    // In microseconds, so 5 s; the call below passes 0 as its own timeout and therefore uses this
    // one.
    sd_bus_set_method_call_timeout(bus.get(), 5'000'000);

    sd_bus_message* m = nullptr;
    r = sd_bus_message_new_method_call(bus.get(), &m, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    if (r < 0) return echec("notification impossible : " + texte_errno(r));
    std::unique_ptr<sd_bus_message, LibererMessage> appel(m);
    // The appends must follow Notify's argument order. The 0 after the application's name asks for
    // a new notice instead of replacing an earlier one.
    r = sd_bus_message_append(m, "susss", n.application.c_str(), 0u, "", n.titre.c_str(), n.corps.c_str());
    // A null list is written as an empty array: the notice has no action buttons.
    if (r >= 0) r = sd_bus_message_append_strv(m, nullptr);
    if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
    // -1 leaves the display time to the notification service.
    if (r >= 0) r = sd_bus_message_append(m, "i", -1);
    if (r < 0) return echec("notification impossible : " + texte_errno(r));

    sd_bus_error erreur = SD_BUS_ERROR_NULL;
    sd_bus_message* reponse = nullptr;
    r = sd_bus_call(bus.get(), m, 0, &erreur, &reponse);
    std::unique_ptr<sd_bus_message, LibererMessage> garde(reponse);
    if (r < 0) {
      // The text is copied before the error that owns it is freed.
      std::string detail = erreur.message ? erreur.message : texte_errno(r);
      sd_bus_error_free(&erreur);
      return echec("notification refusée : " + detail);
    }
    std::uint32_t id = 0;
    // A reply without the notice's number does not count as success.
    if (sd_bus_message_read(reponse, "u", &id) < 0) return echec(std::string("notification refusée : réponse illisible"));
    return {};
  }
};

}  // namespace

std::unique_ptr<Notifications> creer_notifications() { return std::make_unique<NotificationsDbus>(); }

}  // namespace vartel::plateforme
