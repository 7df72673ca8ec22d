// The desktop tests' waits: each gives up at its limit or at the test's budget, whichever
// comes first, and says where it was and why; a program run past either is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "vartel/plateforme/test/bureau_essai.h"

namespace vartel::plateforme::test {
namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

// Whole milliseconds, rounded down, on the steady clock: a change of the system time cannot skew
// the bounds checked below.
long long ms_depuis(Horloge::time_point debut) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - debut).count();
}

TEST(Attentes, UneConditionTenueNeDitRien) {
  // Capture starts before both waits, so a single byte written to stderr by either one fails the
  // last check.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(attendre_que([] { return true; }, 10s));
  EXPECT_EQ(executer_essai({"true"}).code, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Attentes, LaLimiteArreteEtDitOu) {
  const struct {
    const char* nom;
    std::function<bool()> attente;
    const char* dit;
  } cas[] = {
      {"attendre_que", [] { return attendre_que([] { return false; }, 300ms); }, "attente vaine pendant"},
      {"executer_essai", [] { return executer_essai({"sleep", "30"}, 300ms).code == 0; }, "sleep arrêté pendant"},
      // Its output closed, it runs on.
      {"executer_essai sans sortie", [] { return executer_essai({"sh", "-c", "exec >&-; exec sleep 30"}, 300ms).code == 0; },
       "sh arrêté pendant"},
  };
  // Each case gets its own capture, so a message left by one cannot satisfy the next.
  for (const auto& c : cas) {
    testing::internal::CaptureStderr();
    const auto debut = Horloge::now();
    EXPECT_FALSE(c.attente()) << c.nom;
    // Loose enough for a slow machine, yet far below the 30 s sleep: a program waited for to its
    // end, instead of stopped at 300 ms, fails here.
    EXPECT_LT(ms_depuis(debut), 5000) << c.nom;
    const std::string dit = testing::internal::GetCapturedStderr();
    // The message must name this file, the caller's, not the one where the wait is written; the
    // line after the colon is left free.
    EXPECT_NE(dit.find("attentes_test.cpp:"), std::string::npos) << c.nom << " : " << dit;
    EXPECT_NE(dit.find(c.dit), std::string::npos) << c.nom << " : " << dit;
    EXPECT_NE(dit.find("limite de 300 ms"), std::string::npos) << c.nom << " : " << dit;
  }
}

TEST(Attentes, LeBudgetDuTestPasseAvantLesLimites) {
  // Both waits below draw on these 400 ms; their own 30 s limits never come into play.
  BudgetAttentes budget{400ms};
  testing::internal::CaptureStderr();
  const auto debut = Horloge::now();
  EXPECT_FALSE(attendre_que([] { return false; }, 30s));
  // The wait above has already used up the budget, so this one starts with nothing left and must
  // still report the stopped program, with code -1.
  EXPECT_EQ(executer_essai({"sleep", "30"}, 30s).code, -1);
  EXPECT_LT(ms_depuis(debut), 5000);
  const std::string dit = testing::internal::GetCapturedStderr();
  EXPECT_NE(dit.find("attente vaine"), std::string::npos) << dit;
  EXPECT_NE(dit.find("sleep arrêté"), std::string::npos) << dit;
  EXPECT_NE(dit.find("budget des attentes du test épuisé : 400 ms"), std::string::npos) << dit;
}

}  // namespace
}  // namespace vartel::plateforme::test
