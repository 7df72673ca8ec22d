/*
 * Stores one process-wide repaint handle under a mutex and fires it on request.
 */
#include "vartel/base/reveil_fenetre.h"

#include <mutex>

#include "etat_processus.h"

namespace vartel {

void poser_reveil_fenetre(PoigneeRepeindre poignee) {
  auto& r = processus::reveil_fenetre();
  std::lock_guard garde(r.mutex);
  r.poignee = std::move(poignee);
}

void reveiller_fenetre() {
  auto& r = processus::reveil_fenetre();
  PoigneeRepeindre p;
  {
    std::lock_guard garde(r.mutex);
    p = r.poignee;
  }
  // The lock is already released here, and an unset handle does nothing.
  if (p) p->demander();
}

}  // namespace vartel
