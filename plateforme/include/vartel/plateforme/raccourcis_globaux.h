#pragma once
// System-wide shortcuts: a combination of modifiers and one physical key, grabbed for the
// whole desktop; each press reaches the caller as the shortcut's identifier.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/base/canal.h"
#include "vartel/base/repeindre.h"
#include "vartel/resultat.h"

namespace vartel::plateforme {

// Modifier flags of a shortcut, combined with |.
enum Modificateur : std::uint8_t {
  MOD_SHIFT = 1,
  MOD_CTRL = 2,
  MOD_ALT = 4,
  MOD_SUPER = 8,
};

// Every key the facility knows, by its standard code name (the physical key, whatever the
// layout: "KeyQ" is the key right of Tab on QWERTY and AZERTY alike).
inline constexpr std::array<std::string_view, 99> CODES_TOUCHES = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK",
    "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV",
    "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8",
    "Digit9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Enter", "NumpadEnter", "Escape", "Space", "Tab", "Backspace", "Delete", "Insert",
    "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote",
    "Backquote", "Comma", "Period", "Slash", "IntlBackslash",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
    "Numpad8", "Numpad9", "PrintScreen",
};

// The code name's place in CODES_TOUCHES; none for a name the facility does not know.
constexpr std::optional<std::size_t> index_touche(std::string_view code) {
  for (std::size_t i = 0; i < CODES_TOUCHES.size(); ++i)
    if (CODES_TOUCHES[i] == code) return i;
  return std::nullopt;
}

struct Raccourci {
  std::uint8_t modificateurs = 0;  // Modificateur flags
  std::string touche;              // code name, e.g. "KeyC"

  // Derived from the modifiers and the key alone; equal shortcuts have equal identifiers.
  std::uint32_t identifiant() const {
    std::uint32_t cle;
    if (auto i = index_touche(touche)) {
      cle = static_cast<std::uint32_t>(*i) + 1;
    } else {  // unknown names still get a stable value (FNV-1a), above the known ones
      cle = 2166136261u;
      for (unsigned char c : touche) cle = (cle ^ c) * 16777619u;
      cle = (cle & 0x00ffffffu) | 0x00800000u;
    }
    return (static_cast<std::uint32_t>(modificateurs & 0x0f) << 24) | cle;
  }
  bool operator==(const Raccourci& autre) const { return identifiant() == autre.identifiant(); }
};

// Stored form, for messages: "shift+", "control+", "alt+", "meta+" present, then the key.
inline std::string texte_stocke(const Raccourci& r) {
  std::string t;
  if (r.modificateurs & MOD_SHIFT) t += "shift+";
  if (r.modificateurs & MOD_CTRL) t += "control+";
  if (r.modificateurs & MOD_ALT) t += "alt+";
  if (r.modificateurs & MOD_SUPER) t += "meta+";
  return t + r.touche;
}

// One press of a registered shortcut (releases are not reported).
struct PressionRaccourci {
  std::uint32_t identifiant = 0;
};

class RaccourcisGlobaux {
 public:
  virtual ~RaccourcisGlobaux() = default;
  // Grabs the combination for the whole desktop. Errors (English, the facility's own):
  // "HotKey already registered: {stored form}" when another program holds it,
  // "Unknown VKCode for {key}" for a key the facility cannot map, else the system's text.
  // Registering a shortcut this facility already holds succeeds at once.
  virtual Resultat<void> enregistrer(const Raccourci& raccourci) = 0;
  // Releases the combination; one that was not registered is ignored.
  virtual Resultat<void> desenregistrer(const Raccourci& raccourci) = 0;
};

// The X11 facility: a thread with its own display connection. Every press is sent on
// `pressions`, then `repeindre` (may be null) is asked to wake the window. Fails when no
// display can be opened.
Resultat<std::unique_ptr<RaccourcisGlobaux>> creer_raccourcis_globaux(
    Emetteur<PressionRaccourci> pressions, PoigneeRepeindre repeindre);

}  // namespace vartel::plateforme
