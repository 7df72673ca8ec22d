#pragma once
// A clock that moves only when the code under test sleeps; `a_chaque_pas` lets a test
// play the other programs at given moments.
#include <chrono>
#include <functional>

#include "gestes/horloge.h"

namespace vartel::test {

class HorlogeFactice final : public coquille::Horloge {
 public:
  Instant maintenant() override { return debut + ecoule; }
  void dormir(std::chrono::milliseconds duree) override {
    ecoule += duree;
    if (a_chaque_pas) a_chaque_pas(ecoule);
  }
  Instant debut = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::chrono::milliseconds ecoule{0};
  std::function<void(std::chrono::milliseconds)> a_chaque_pas;
};

}  // namespace vartel::test
