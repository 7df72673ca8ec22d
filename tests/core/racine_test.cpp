/*
 * Checks how the API root is cleaned and chosen: one test feeds raw addresses to the cleaning
 * function, the other sets an environment variable and compares the chosen root with the built-in
 * one. The second test changes the state of the whole process, so it removes the variable before
 * its last check.
 */
#include "vartel/core/racine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using vartel::core::racine_api;
using vartel::core::racine_api_integree;
using vartel::core::sans_suffixe_v1;

TEST(SansSuffixeV1, RetireBarresEtVersion) {
  const std::pair<const char*, const char*> cas[] = {
      {"https://api.exemple.fr", "https://api.exemple.fr"},
      {"  https://api.exemple.fr/ \n", "https://api.exemple.fr"},
      {"https://api.exemple.fr/v1", "https://api.exemple.fr"},
      {"https://api.exemple.fr/v1/", "https://api.exemple.fr"},
      {"https://api.exemple.fr/v1//v1/", "https://api.exemple.fr"},
      {"https://api.exemple.fr/v2", "https://api.exemple.fr/v2"},
      {"https://api.exemple.fr/av1", "https://api.exemple.fr/av1"},
      {"/v1/", ""},
      {"   ", ""},
  };
  for (const auto& [entree, attendu] : cas) EXPECT_EQ(sans_suffixe_v1(entree), attendu) << entree;
}

TEST(RacineApi, VariableDEnvironnementOuRacineIntegree) {
  EXPECT_TRUE(racine_api_integree().starts_with("https://"));
  ::setenv("VARTEL_API_URL", " http://127.0.0.1:8080/v1/ ", 1);
  EXPECT_EQ(racine_api(), "http://127.0.0.1:8080");
  ::setenv("VARTEL_API_URL", " /v1 ", 1);
  // " /v1 " reduces to an empty root, like "/v1/" in the table above, so the built-in root is
  // expected.
  EXPECT_EQ(racine_api(), racine_api_integree());
  ::unsetenv("VARTEL_API_URL");
  EXPECT_EQ(racine_api(), racine_api_integree());
}

}  // namespace
