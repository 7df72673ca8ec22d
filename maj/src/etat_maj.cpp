#include "vartel/maj/etat_maj.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "vartel/base/reveil_fenetre.h"

namespace vartel::maj {

namespace {

struct Etat {
  std::mutex mutex;
  std::optional<std::string> texte;
};

struct Reveil {
  std::mutex mutex;
  std::condition_variable cv;
  bool demande = false;
};

// Never destroyed: the update thread may still wait on them while the process ends.
Etat& etat() {
  static Etat* e = new Etat;
  return *e;
}

Reveil& reveil() {
  static Reveil* r = new Reveil;
  return *r;
}

}  // namespace

void noter_etat_maj(std::string texte) {
  {
    std::lock_guard garde(etat().mutex);
    etat().texte = std::move(texte);
  }
  reveiller_fenetre();
}

std::optional<std::string> prendre_etat_maj() {
  std::lock_guard garde(etat().mutex);
  return std::exchange(etat().texte, std::nullopt);
}

void reveiller_maj() {
  auto& r = reveil();
  {
    std::lock_guard garde(r.mutex);
    r.demande = true;
  }
  r.cv.notify_all();
}

bool attendre_maj(std::chrono::seconds delai) {
  auto& r = reveil();
  std::unique_lock garde(r.mutex);
  r.cv.wait_for(garde, delai, [&] { return r.demande; });
  return std::exchange(r.demande, false);
}

}  // namespace vartel::maj
