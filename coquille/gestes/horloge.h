#pragma once
// The clock the gesture code waits with; tests give their own, which moves only when the
// code sleeps.
#include <chrono>

namespace vartel::coquille {

class Horloge {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Horloge() = default;
  virtual Instant maintenant() = 0;
  virtual void dormir(std::chrono::milliseconds duree) = 0;
};

Horloge& horloge_systeme();

}  // namespace vartel::coquille
