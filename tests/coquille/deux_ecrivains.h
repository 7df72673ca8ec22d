#pragma once
// Two processes of aide_donnees writing `n` changes each ("a0".., "b0"..) into the same data
// folder at once; each must end cleanly and silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vartel/plateforme/processus.h"

inline void deux_ecrivains(const std::string& quoi, const std::filesystem::path& dossier, int n) {
  std::vector<vartel::plateforme::ProcessusEnfant> enfants;
  for (const char* prefixe : {"a", "b"}) {
    auto enfant = vartel::plateforme::ProcessusEnfant::lancer(AIDE_DONNEES, {quoi, dossier.string(), prefixe, std::to_string(n)});
    ASSERT_TRUE(enfant.ok()) << enfant.erreur();
    enfants.push_back(std::move(*enfant));
  }
  for (auto& e : enfants) {
    auto fin = e.attendre();
    EXPECT_EQ(fin.code, 0) << fin.erreurs;
    EXPECT_EQ(fin.erreurs, "");
  }
}
