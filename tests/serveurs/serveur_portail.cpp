// A desktop settings portal for the tests: owns org.freedesktop.portal.Desktop on the
// session bus and answers org.freedesktop.appearance color-scheme with the value given.
//
//   vartel_serveur_portail SCHEMA [--pret FICHIER] [-- PROGRAMME ARGUMENTS...]
//
// SCHEMA: 0 no preference, 1 dark, 2 light. --pret: "pret" is appended to FICHIER once the
// name is owned. With a program after "--", it is started once the name is owned and the
// portal ends with it, returning its exit code (bus_prive.sh vartel_serveur_portail 1
// -- vartel --journal gives a dark window). Changer(u) on org.vartel.EssaiPortail changes
// the value and emits SettingChanged as a desktop does (dbus-send --session
// --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop
// org.vartel.EssaiPortail.Changer uint32:2).
#include "nom_bus.h"
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kObjet = "/org/freedesktop/portal/desktop";
constexpr const char* kEspace = "org.freedesktop.appearance";
constexpr const char* kCle = "color-scheme";
std::uint32_t schema = 0;

bool est_notre_cle(const char* espace, const char* cle) {
  return std::strcmp(espace, kEspace) == 0 && std::strcmp(cle, kCle) == 0;
}

int inconnue(sd_bus_message* m, sd_bus_error* e) {
  (void)m;
  return sd_bus_error_set(e, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
}

// Read answers inside two variants, as portals always have; ReadOne inside one.
int lire(sd_bus_message* m, void*, sd_bus_error* e) {
  const char *espace, *cle;
  if (int r = sd_bus_message_read(m, "ss", &espace, &cle); r < 0) return r;
  if (!est_notre_cle(espace, cle)) return inconnue(m, e);
  return sd_bus_reply_method_return(m, "v", "v", "u", schema);
}

int lire_un(sd_bus_message* m, void*, sd_bus_error* e) {
  const char *espace, *cle;
  if (int r = sd_bus_message_read(m, "ss", &espace, &cle); r < 0) return r;
  if (!est_notre_cle(espace, cle)) return inconnue(m, e);
  return sd_bus_reply_method_return(m, "v", "u", schema);
}

int lire_tout(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "a{sa{sv}}", 1, kEspace, 1, kCle, "u", schema);
}

int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reponse, void*, sd_bus_error*) {
  return sd_bus_message_append(reponse, "u", 2u);
}

int changer(sd_bus_message* m, void*, sd_bus_error*) {
  if (int r = sd_bus_message_read(m, "u", &schema); r < 0) return r;
  sd_bus_emit_signal(sd_bus_message_get_bus(m), kObjet, "org.freedesktop.portal.Settings", "SettingChanged", "ssv",
                     kEspace, kCle, "u", schema);
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable reglages[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Read", "ss", "v", lire, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReadOne", "ss", "v", lire_un, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReadAll", "as", "a{sa{sv}}", lire_tout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable essai[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Changer", "u", "", changer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};


}  // namespace

using vartel::test::prendre_nom;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage : %s SCHEMA [--pret FICHIER] [-- PROGRAMME ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  schema = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const char* pret = nullptr;
  std::vector<char*> programme;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pret") == 0 && i + 1 < argc) {
      pret = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      programme.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, kObjet, "org.freedesktop.portal.Settings", reglages, nullptr) < 0 ||
      sd_bus_add_object_vtable(bus, nullptr, kObjet, "org.vartel.EssaiPortail", essai, nullptr) < 0 ||
      !prendre_nom(bus, "org.freedesktop.portal.Desktop"))
    return 1;
  if (pret) {
    if (FILE* f = std::fopen(pret, "a")) {
      std::fprintf(f, "pret\n");
      std::fclose(f);
    }
  }
  pid_t enfant = 0;
  if (!programme.empty()) {
    programme.push_back(nullptr);
    if (posix_spawnp(&enfant, programme[0], nullptr, nullptr, programme.data(), environ) != 0) {
      std::fprintf(stderr, "impossible de lancer %s\n", programme[0]);
      return 127;
    }
  }
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r > 0) continue;
    if (enfant) {
      int etat = 0;
      if (waitpid(enfant, &etat, WNOHANG) == enfant) return WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
      sd_bus_wait(bus, 100'000);
    } else if (sd_bus_wait(bus, UINT64_MAX) < 0) {
      return 1;
    }
  }
}
