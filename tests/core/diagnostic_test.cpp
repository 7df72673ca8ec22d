/*
 * Checks that diagnostics go to standard error until a destination is installed, and return there
 * once it is removed. The destination outlives the call that sets it, so the test has to put it
 * back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vartel/base/diagnostic.h"

namespace {

TEST(Diagnostics, SurLErreurStandardPuisVersLaDestinationDonnee) {
  testing::internal::CaptureStderr();
  vartel::signaler("journal", "journal.json illisible");
  vartel::signaler("dossier de données introuvable");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "journal : journal.json illisible\ndossier de données introuvable\n");

  std::vector<std::string> lignes;
  // The lambda holds a reference to lignes, so it must be uninstalled before that vector is
  // destroyed; the later nullptr call does this and returns the lambda.
  auto avant = vartel::rediriger_diagnostics([&](std::string_view l) { lignes.emplace_back(l); });
  EXPECT_FALSE(avant);
  testing::internal::CaptureStderr();
  vartel::signaler("verrou d'instance illisible", "Permission denied");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lignes, std::vector<std::string>{"verrou d'instance illisible : Permission denied"});
  EXPECT_TRUE(vartel::rediriger_diagnostics(nullptr));
  testing::internal::CaptureStderr();
  vartel::signaler("de retour");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "de retour\n");
}

}  // namespace
