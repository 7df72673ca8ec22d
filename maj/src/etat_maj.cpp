#include "vartel/maj/etat_maj.h"

#include <condition_variable>
#include <mutex>
#include <utility>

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

Etat& etat() {
  static Etat e;
  return e;
}

Reveil& reveil() {
  static Reveil r;
  return r;
}

}  // namespace

void noter_etat_maj(std::string texte) {
  std::lock_guard garde(etat().mutex);
  etat().texte = std::move(texte);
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
