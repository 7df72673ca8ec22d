/*
 * Passes status texts from the update thread to the window, and check requests back to it, through
 * two mutex-guarded process-wide slots.
 */
#include "vartel/maj/etat_maj.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "etat_processus.h"
#include "vartel/base/reveil_fenetre.h"

namespace vartel::maj {

// A text not yet taken is overwritten.
void noter_etat_maj(std::string texte) {
  auto& e = processus::etat_maj();
  {
    std::lock_guard garde(e.mutex);
    e.texte = std::move(texte);
  }
  reveiller_fenetre();
}

std::optional<std::string> prendre_etat_maj() {
  auto& e = processus::etat_maj();
  std::lock_guard garde(e.mutex);
  return std::exchange(e.texte, std::nullopt);
}

void reveiller_maj() {
  auto& r = processus::reveil_maj();
  {
    std::lock_guard garde(r.mutex);
    r.demande = true;
  }
  r.cv.notify_all();
}

bool attendre_maj(std::chrono::seconds delai) {
  auto& r = processus::reveil_maj();
  std::unique_lock garde(r.mutex);
  // The flag keeps a request made before the wait; several merge into one.
  r.cv.wait_for(garde, delai, [&] { return r.demande; });
  return std::exchange(r.demande, false);
}

}  // namespace vartel::maj
