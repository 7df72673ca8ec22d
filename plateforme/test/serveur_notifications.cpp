// A notification service for the tests: owns org.freedesktop.Notifications on the session
// bus and appends "application|title|body" for each Notify call to the file it is given.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

namespace {

const char* journal = nullptr;
unsigned compteur = 0;

// Only the five leading arguments of the declared "susssasa{sv}i" are read; the actions, hints and
// timeout stay unread. The strings point into the message, so they are used before it is let go.
int notifier(sd_bus_message* m, void*, sd_bus_error*) {
  const char *application, *icone, *titre, *corps;
  unsigned remplace;
  int r = sd_bus_message_read(m, "susss", &application, &remplace, &icone, &titre, &corps);
  if (r < 0) return r;
  // Closing at each call flushes the line before the reply leaves, so a caller that has its answer
  // can already read it.
  if (FILE* f = std::fopen(journal, "a")) {
    std::fprintf(f, "%s|%s|%s\n", application, titre, corps);
    std::fclose(f);
  }
  return sd_bus_reply_method_return(m, "u", ++compteur);
}

const sd_bus_vtable table[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notifier, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  journal = argv[1];
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", table,
                               nullptr) < 0)
    return 1;
  if (sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) < 0) return 1;
  // Written once the name is owned: from here on, a call to that name reaches this process.
  if (FILE* f = std::fopen(journal, "a")) {
    std::fprintf(f, "pret\n");
    std::fclose(f);
  }
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    // More may be queued: wait only when nothing is left to process.
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
