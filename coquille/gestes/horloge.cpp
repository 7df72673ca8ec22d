/*
 * Backs the gesture clock with the steady clock and a real thread sleep, through one
 * function-local instance shared by every caller.
 */
#include "gestes/horloge.h"

#include <thread>

namespace vartel::coquille {

namespace {
class HorlogeSysteme final : public Horloge {
 public:
  Instant maintenant() override { return std::chrono::steady_clock::now(); }
  void dormir(std::chrono::milliseconds duree) override { std::this_thread::sleep_for(duree); }
};
}  // namespace

Horloge& horloge_systeme() {
  static HorlogeSysteme h;
  return h;
}

}  // namespace vartel::coquille
