/*
 * Gives sd-bus connections, messages and slots unique owners that release them on every return
 * path; closing a connection first sends what is still queued.
 */
#pragma once
// What the session-bus backends share: owners of sd-bus objects and error texts.
#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <string>

#include "vartel/base/erreur_systeme.h"

namespace vartel::plateforme::dbus {

struct FermerBus {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct LibererMessage {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct LibererSlot {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Bus = std::unique_ptr<sd_bus, FermerBus>;
using Message = std::unique_ptr<sd_bus_message, LibererMessage>;
using Slot = std::unique_ptr<sd_bus_slot, LibererSlot>;

// sd-bus reports failures as negative errno values, errno itself is positive: -2 and 2 give the
// same text.
inline std::string texte_errno(int r) { return vartel::texte_errno(r < 0 ? -r : r); }

}  // namespace vartel::plateforme::dbus
