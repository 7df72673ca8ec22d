// Threads for independent pieces on an idle machine and on one whose every core another
// program keeps busy (busy processes of the test's own).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vartel/onnx/modele.h"
#include "vartel/plateforme/coeurs.h"
#include "vartel/plateforme/test/bureau_essai.h"

using namespace vartel::onnx;

namespace {

// The cores this process may run on: under taskset, fewer than the machine has.
int coeurs() {
  const auto permis = vartel::plateforme::coeurs_permis().size();
  return static_cast<int>(permis > 0 ? permis : std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

TEST(Fils, PiecesIndependantesUnFilParCoeurEtUnDePlusParCoeurOccupe) {
  // Other tests may run beside this one: an idle machine is not assumed, only the bounds.
  const int seul = nombre_fils_independants();
  EXPECT_GE(seul, coeurs());
  EXPECT_LE(seul, 2 * coeurs());

  vartel::plateforme::test::ProcessusOccupes occupation(static_cast<unsigned>(coeurs()));
  ASSERT_EQ(static_cast<int>(occupation.nombre()), coeurs());
  // The children are runnable at once; the system's count of them may lag a little.
  int occupe = nombre_fils_independants();
  for (auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(2);
       occupe != 2 * coeurs() && std::chrono::steady_clock::now() < fin; occupe = nombre_fils_independants())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(occupe, 2 * coeurs());
}
