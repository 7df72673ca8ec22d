#include "vartel/base/reveil_fenetre.h"

#include <mutex>

namespace vartel {

namespace {

struct Fente {
  std::mutex mutex;
  PoigneeRepeindre poignee;
};

// Never destroyed: detached threads may still wake after the static destructors.
Fente& fente() {
  static Fente* f = new Fente;
  return *f;
}

}  // namespace

void poser_reveil_fenetre(PoigneeRepeindre poignee) {
  std::lock_guard garde(fente().mutex);
  fente().poignee = std::move(poignee);
}

void reveiller_fenetre() {
  PoigneeRepeindre p;
  {
    std::lock_guard garde(fente().mutex);
    p = fente().poignee;
  }
  if (p) p->demander();
}

}  // namespace vartel
