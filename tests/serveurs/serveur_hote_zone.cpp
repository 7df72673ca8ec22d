// A notification-area host for the tests: owns org.kde.StatusNotifierWatcher on the session
// bus, and after each registration and each menu change writes what a panel would show into
// the file it is given (rewritten whole):
//
//   inscrit|<service>          id|<Id>          infobulle|<tooltip title>
//   menu|<menu object>         icone|<w>x<h>|<alpha at 15,15>|<alpha at 0,0>
//   <id>|<standard or separator>|<label>|<1 enabled, 0 not>      one line per menu row
//
// or "parti" once the item has left the bus. Cliquer(i) on org.vartel.EssaiHote sends the
// menu event a click sends (dbus-send --session --print-reply
// --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.vartel.EssaiHote.Cliquer
// int32:13).
#include "nom_bus.h"
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Borrowed from argv; main sets it before the first call to ecrire.
const char* journal = nullptr;
std::string service, objet = "/StatusNotifierItem", menu;
// Set by the bus handlers and consumed by the main loop, so the blocking calls of relire run
// outside any handler.
bool a_relire = false;

// Writes a temporary file beside the target and renames it over the old one, so a test polling the
// file never reads half a report.
void ecrire(const std::string& texte) {
  std::string provisoire = std::string(journal) + ".tmp";
  if (FILE* f = std::fopen(provisoire.c_str(), "w")) {
    std::fputs(texte.c_str(), f);
    std::fclose(f);
    std::rename(provisoire.c_str(), journal);
  }
}

std::string propriete_texte(sd_bus* bus, const char* nom) {
  char* valeur = nullptr;
  if (sd_bus_get_property_string(bus, service.c_str(), objet.c_str(), "org.kde.StatusNotifierItem", nom, nullptr,
                                 &valeur) < 0)
    return "?";
  std::string v = valeur;
  // sd-bus allocates this string for the caller, who has to free it.
  free(valeur);
  return v;
}

std::string infobulle(sd_bus* bus) {
  sd_bus_message* r = nullptr;
  if (sd_bus_get_property(bus, service.c_str(), objet.c_str(), "org.kde.StatusNotifierItem", "ToolTip", nullptr, &r,
                          "(sa(iiay)ss)") < 0)
    return "?";
  const char *icone = nullptr, *titre = nullptr;
  std::string t = "?";
  // The fields must be read in signature order: icon name, pixmaps (skipped), then title. The
  // title points into the message, so it is copied before the unref.
  if (sd_bus_message_enter_container(r, 'r', "sa(iiay)ss") >= 0 && sd_bus_message_read(r, "s", &icone) >= 0 &&
      sd_bus_message_skip(r, "a(iiay)") >= 0 && sd_bus_message_read(r, "s", &titre) >= 0)
    t = titre;
  sd_bus_message_unref(r);
  return t;
}

std::string icone(sd_bus* bus) {
  sd_bus_message* r = nullptr;
  if (sd_bus_get_property(bus, service.c_str(), objet.c_str(), "org.kde.StatusNotifierItem", "IconPixmap", nullptr,
                          &r, "a(iiay)") < 0)
    return "?";
  int l = 0, h = 0;
  const void* octets = nullptr;
  size_t taille = 0;
  std::string t = "?";
  // Entering a container returns 0 at the end of an array, hence the test for more than 0: an item
  // with no pixmap gives "?". Only the first pixmap is read, and the size checks keep both pixel
  // reads inside the data.
  if (sd_bus_message_enter_container(r, 'a', "(iiay)") > 0 && sd_bus_message_enter_container(r, 'r', "iiay") > 0 &&
      sd_bus_message_read(r, "ii", &l, &h) >= 0 && sd_bus_message_read_array(r, 'y', &octets, &taille) >= 0 &&
      taille == static_cast<size_t>(l) * h * 4 && l > 15 && h > 15) {
    // Pixels are ARGB in network byte order, four bytes each, row after row, so alpha comes first.
    // For a 22-pixel-wide icon, pixel 15,15 starts at (15 * 22 + 15) * 4 = 1380.
    auto* p = static_cast<const unsigned char*>(octets);
    t = std::to_string(l) + "x" + std::to_string(h) + "|" + std::to_string(p[(15 * l + 15) * 4]) + "|" +
        std::to_string(p[0]);
  }
  sd_bus_message_unref(r);
  return t;
}

// One row of the layout: "id|type|label|enabled".
int ligne(sd_bus_message* r, std::string& sortie) {
  int id = 0, e;
  // These defaults matter because a dbusmenu item may leave out properties that have their default
  // value: a row with no "type" is standard, and one with no "enabled" is enabled.
  std::string type = "standard", libelle;
  int actif = 1;
  // Returns 1 after a row is added, 0 if there is no structure to enter, and a negative error
  // otherwise; sortie is touched only on success.
  if ((e = sd_bus_message_enter_container(r, 'r', "ia{sv}av")) <= 0) return e;
  if ((e = sd_bus_message_read(r, "i", &id)) < 0) return e;
  if ((e = sd_bus_message_enter_container(r, 'a', "{sv}")) < 0) return e;
  while ((e = sd_bus_message_enter_container(r, 'e', "sv")) > 0) {
    const char* cle = nullptr;
    if ((e = sd_bus_message_read(r, "s", &cle)) < 0) return e;
    std::string c = cle;
    char t = 0;
    const char* contenu = nullptr;
    // The variant can hold any type, and its signature is needed to enter it, so it is peeked
    // first.
    if ((e = sd_bus_message_peek_type(r, &t, &contenu)) < 0) return e;
    if ((e = sd_bus_message_enter_container(r, 'v', contenu)) < 0) return e;
    // Strings and booleans are decoded and other types skipped whole. Each value must be consumed,
    // since a container can only be left once its content has been read.
    if (std::strcmp(contenu, "s") == 0) {
      const char* v = nullptr;
      if ((e = sd_bus_message_read(r, "s", &v)) < 0) return e;
      if (c == "label") libelle = v;
      if (c == "type") type = v;
    } else if (std::strcmp(contenu, "b") == 0) {
      int v = 0;
      if ((e = sd_bus_message_read(r, "b", &v)) < 0) return e;
      if (c == "enabled") actif = v;
    } else if ((e = sd_bus_message_skip(r, contenu)) < 0) {
      return e;
    }
    // Leaves the variant first, then the dictionary entry around it.
    if ((e = sd_bus_message_exit_container(r)) < 0 || (e = sd_bus_message_exit_container(r)) < 0) return e;
  }
  if (e < 0 || (e = sd_bus_message_exit_container(r)) < 0) return e;
  // Children are skipped, so only the top level of the menu is reported, without submenu rows.
  if ((e = sd_bus_message_skip(r, "av")) < 0 || (e = sd_bus_message_exit_container(r)) < 0) return e;
  sortie += std::to_string(id) + "|" + type + "|" + libelle + "|" + std::to_string(actif) + "\n";
  return 1;
}

std::string disposition(sd_bus* bus) {
  sd_bus_message* r = nullptr;
  sd_bus_error erreur = SD_BUS_ERROR_NULL;
  // Asks for the children of the root (0) at unlimited depth (-1); the last 0 is the length of the
  // property-name array, and an empty list requests all properties.
  if (sd_bus_call_method(bus, service.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout", &erreur, &r,
                         "iias", 0, -1, 0) < 0) {
    std::string t = std::string("GetLayout : ") + (erreur.message ? erreur.message : "?") + "\n";
    sd_bus_error_free(&erreur);
    return t;
  }
  std::string sortie;
  unsigned revision = 0;
  int id = 0;
  int e = sd_bus_message_read(r, "u", &revision);
  // The root node has the same shape as a row, but its id and properties are passed over to reach
  // its array of children.
  if (e >= 0) e = sd_bus_message_enter_container(r, 'r', "ia{sv}av");
  if (e >= 0) e = sd_bus_message_read(r, "i", &id);
  if (e >= 0) e = sd_bus_message_skip(r, "a{sv}");
  if (e >= 0) e = sd_bus_message_enter_container(r, 'a', "v");
  // Each child is a variant around a row structure. The loop ends with e at 0 when the array is
  // used up, and negative on a read error.
  while (e >= 0 && (e = sd_bus_message_enter_container(r, 'v', "(ia{sv}av)")) > 0) {
    if ((e = ligne(r, sortie)) < 0) break;
    e = sd_bus_message_exit_container(r);
  }
  // Rows read before the error stay in the report, followed by this marker.
  if (e < 0) sortie += "disposition illisible\n";
  sd_bus_message_unref(r);
  return sortie;
}

void relire(sd_bus* bus) {
  // Cleared first so that a failed read of Menu leaves it empty: the layout call is then skipped
  // and cliquer refuses clicks.
  menu.clear();
  char* m = nullptr;
  sd_bus_error erreur = SD_BUS_ERROR_NULL;
  sd_bus_message* r = nullptr;
  if (sd_bus_get_property(bus, service.c_str(), objet.c_str(), "org.kde.StatusNotifierItem", "Menu", &erreur, &r,
                          "o") >= 0 &&
      sd_bus_message_read(r, "o", &m) >= 0)
    menu = m;
  sd_bus_message_unref(r);
  sd_bus_error_free(&erreur);
  std::string t = "inscrit|" + service + "\n";
  t += "id|" + propriete_texte(bus, "Id") + "\n";
  t += "infobulle|" + infobulle(bus) + "\n";
  t += "menu|" + menu + "\n";
  t += "icone|" + icone(bus) + "\n";
  if (!menu.empty()) t += disposition(bus);
  ecrire(t);
}

// Accepts both forms of registration. An object path such as "/Essai" sent by ":1.42" gives
// service ":1.42" and objet "/Essai"; any other text is taken as the bus name.
int inscrire(sd_bus_message* m, void*, sd_bus_error*) {
  const char* s = nullptr;
  if (int r = sd_bus_message_read(m, "s", &s); r < 0) return r;
  if (s[0] == '/') {
    service = sd_bus_message_get_sender(m);
    objet = s;
  } else {
    service = s;
  }
  // Only flags the work: the item is still waiting for this reply, so querying it here could leave
  // both sides blocked.
  a_relire = true;
  sd_bus_emit_signal(sd_bus_message_get_bus(m), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                     "StatusNotifierItemRegistered", "s", service.c_str());
  return sd_bus_reply_method_return(m, "");
}

int inscrire_hote(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// Returning 0 lets sd-bus go on to other handlers of the same signal. Changes seen before any
// registration are ignored.
int menu_change(sd_bus_message*, void*, sd_bus_error*) {
  a_relire = !service.empty();
  return 0;
}

// An empty new owner means the name has left the bus. The old owner is compared too, so an item
// registered as ":1.42" also counts as gone when that connection gives up a well-known name.
int proprietaire(sd_bus_message* m, void*, sd_bus_error*) {
  const char *nom = nullptr, *ancien = nullptr, *nouveau = nullptr;
  if (sd_bus_message_read(m, "sss", &nom, &ancien, &nouveau) >= 0 && !service.empty() &&
      (service == nom || service == ancien) && !*nouveau) {
    service.clear();
    // Drops a pending read, which would otherwise overwrite "parti" with a report on an item that
    // is gone.
    a_relire = false;
    ecrire("parti\n");
  }
  return 0;
}

// Forwards the click and answers only after the item has replied to Event, so a failure there
// reaches the caller through e. The event carries an integer 0 as data and a timestamp of 0.
int cliquer(sd_bus_message* m, void*, sd_bus_error* e) {
  int id = 0;
  if (int r = sd_bus_message_read(m, "i", &id); r < 0) return r;
  if (service.empty() || menu.empty()) return sd_bus_error_set(e, SD_BUS_ERROR_FAILED, "no item");
  int r = sd_bus_call_method(sd_bus_message_get_bus(m), service.c_str(), menu.c_str(), "com.canonical.dbusmenu",
                             "Event", e, nullptr, "isvu", id, "clicked", "i", 0, 0u);
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "");
}

// One getter serves three properties and picks by name; the last line answers ProtocolVersion. In
// the "as" appends, the number after the signature is the array length.
int proprietes_veilleur(sd_bus*, const char*, const char*, const char* nom, sd_bus_message* r, void*, sd_bus_error*) {
  if (std::strcmp(nom, "RegisteredStatusNotifierItems") == 0)
    return service.empty() ? sd_bus_message_append(r, "as", 0) : sd_bus_message_append(r, "as", 1, service.c_str());
  if (std::strcmp(nom, "IsStatusNotifierHostRegistered") == 0) return sd_bus_message_append(r, "b", 1);
  return sd_bus_message_append(r, "i", 0);
}

// sd-bus keeps a pointer to the table instead of copying it, so it must outlive the registration.
const sd_bus_vtable veilleur[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", inscrire, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", inscrire_hote, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", proprietes_veilleur, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", proprietes_veilleur, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", proprietes_veilleur, 0, 0),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable essai[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Cliquer", "i", "", cliquer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};


}  // namespace

using vartel::test::prendre_nom;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  journal = argv[1];
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  // Objects and signal matches are set up before the name is taken, so a client that sees the name
  // appear finds the methods in place.
  if (sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", veilleur,
                               nullptr) < 0 ||
      sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher", "org.vartel.EssaiHote", essai, nullptr) < 0 ||
      sd_bus_match_signal(bus, nullptr, nullptr, nullptr, "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                          menu_change, nullptr) < 0 ||
      sd_bus_match_signal(bus, nullptr, nullptr, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", menu_change,
                          nullptr) < 0 ||
      sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameOwnerChanged", proprietaire, nullptr) < 0 ||
      !prendre_nom(bus, "org.kde.StatusNotifierWatcher"))
    return 1;
  // Tells the test that the name is held and an item can register.
  ecrire("pret\n");
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    // Pending messages are drained before any read, so a burst of menu changes costs a single
    // report.
    if (r > 0) continue;
    if (a_relire) {
      // Cleared before the read, so a change handled afterwards sets it again. The loop then goes
      // back to processing, because messages may have been queued during the blocking calls.
      a_relire = false;
      relire(bus);
      continue;
    }
    // Sleeps with no time limit of its own until the bus has something to handle.
    if (sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
