// The look the desktop prefers, from the settings portal on the session bus (sd-bus). The
// connection is only ever touched from the thread that asks, so every frame just drains
// what arrived: the answer to the first read, changes, and a portal that (re)appears.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bus.h"
#include "vartel/plateforme/theme_systeme.h"

namespace vartel::plateforme {

namespace {

constexpr const char* kPortail = "org.freedesktop.portal.Desktop";
constexpr const char* kObjet = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr std::string_view kEspace = "org.freedesktop.appearance";
constexpr std::string_view kCle = "color-scheme";

// 1 prefers dark, 2 prefers light; 0 and unknown values state nothing.
std::optional<bool> sombre_du_schema(std::uint32_t schema) {
  if (schema == 1) return true;
  if (schema == 2) return false;
  return std::nullopt;
}

// The unsigned value inside one or more variants: older portals wrap Read's answer twice.
std::optional<std::uint32_t> lire_u(sd_bus_message* m) {
  for (int niveau = 0; niveau < 4; ++niveau) {
    char type = 0;
    const char* contenu = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contenu) <= 0) return std::nullopt;
    if (type == SD_BUS_TYPE_UINT32) {
      std::uint32_t v = 0;
      if (sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &v) < 0) return std::nullopt;
      return v;
    }
    if (type != SD_BUS_TYPE_VARIANT || sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contenu) < 0)
      return std::nullopt;
  }
  return std::nullopt;
}

class ThemePortail final : public ThemeSysteme {
 public:
  explicit ThemePortail(std::chrono::milliseconds attente) {
    sd_bus* brut = nullptr;
    if (sd_bus_open_user(&brut) < 0) return;
    bus_.reset(brut);
    sd_bus_slot* s = nullptr;
    // Listen before reading, so a change between the two is not lost.
    if (sd_bus_match_signal(bus_.get(), &s, nullptr, kObjet, kInterface, "SettingChanged", &ThemePortail::sur_changement,
                            this) >= 0)
      changement_.reset(s);
    if (sd_bus_add_match(bus_.get(), &s,
                         "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                         "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'",
                         &ThemePortail::sur_proprietaire, this) >= 0)
      proprietaire_.reset(s);
    demander();
    attendre_reponse(attente);
  }

  std::optional<bool> sombre() override {
    if (!bus_) return valeur_;
    int r;
    while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
    }
    if (r < 0) bus_.reset();  // connection lost: the last known look stays
    return valeur_;
  }

 private:
  void demander() {
    sd_bus_slot* s = nullptr;
    if (sd_bus_call_method_async(bus_.get(), &s, kPortail, kObjet, kInterface, "Read", &ThemePortail::sur_reponse, this,
                                 "ss", kEspace.data(), kCle.data()) >= 0) {
      lecture_.reset(s);
      attendue_ = true;
    }
  }

  void attendre_reponse(std::chrono::milliseconds attente) {
    const auto fin = std::chrono::steady_clock::now() + attente;
    while (bus_ && attendue_) {
      int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) {
        bus_.reset();
        return;
      }
      if (r > 0) continue;
      auto reste = std::chrono::duration_cast<std::chrono::microseconds>(fin - std::chrono::steady_clock::now());
      if (reste.count() <= 0) return;
      sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(reste.count()));
    }
  }

  static int sur_reponse(sd_bus_message* m, void* donnees, sd_bus_error*) {
    auto* moi = static_cast<ThemePortail*>(donnees);
    moi->attendue_ = false;
    // An error (no portal, no such key) states no preference.
    auto v = sd_bus_message_is_method_error(m, nullptr) ? std::nullopt : lire_u(m);
    moi->valeur_ = v ? sombre_du_schema(*v) : std::nullopt;
    return 0;
  }

  static int sur_changement(sd_bus_message* m, void* donnees, sd_bus_error*) {
    const char* espace = nullptr;
    const char* cle = nullptr;
    if (sd_bus_message_read(m, "ss", &espace, &cle) < 0 || kEspace != espace || kCle != cle) return 0;
    if (auto v = lire_u(m)) static_cast<ThemePortail*>(donnees)->valeur_ = sombre_du_schema(*v);
    return 0;
  }

  // A portal started (or restarted) after us: read again.
  static int sur_proprietaire(sd_bus_message* m, void* donnees, sd_bus_error*) {
    const char *nom = nullptr, *ancien = nullptr, *nouveau = nullptr;
    if (sd_bus_message_read(m, "sss", &nom, &ancien, &nouveau) < 0) return 0;
    if (nouveau && *nouveau) static_cast<ThemePortail*>(donnees)->demander();
    return 0;
  }

  // Slots are released before the bus they belong to.
  dbus::Bus bus_;
  dbus::Slot changement_, proprietaire_, lecture_;
  bool attendue_ = false;  // the read's answer has not come yet
  std::optional<bool> valeur_;
};

}  // namespace

std::unique_ptr<ThemeSysteme> creer_theme_systeme(std::chrono::milliseconds attente) {
  return std::make_unique<ThemePortail>(attente);
}

}  // namespace vartel::plateforme
