#pragma once
// The desktop's light or dark preference, followed while the program runs.
#include <chrono>
#include <memory>
#include <optional>

namespace vartel::plateforme {

class ThemeSysteme {
 public:
  virtual ~ThemeSysteme() = default;
  // True for a dark preference, false for a light one, none when the desktop states none
  // (or cannot be asked). Cheap enough for every frame; called from one thread only.
  virtual std::optional<bool> sombre() = 0;
};

// The desktop settings portal on the session bus, its changes followed as they come. Waits
// at most `attente` for the first answer so the first frame already has the right look.
// Never fails: without a bus or a portal the preference is simply none.
std::unique_ptr<ThemeSysteme> creer_theme_systeme(
    std::chrono::milliseconds attente = std::chrono::milliseconds(250));

}  // namespace vartel::plateforme
