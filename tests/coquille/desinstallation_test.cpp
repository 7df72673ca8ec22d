// The console answer to the uninstall question: only a clear "erase" erases.
#include <gtest/gtest.h>

#include <sstream>

#include "desinstallation.h"

namespace {

struct CasReponse {
  const char* entree;
  std::optional<bool> effacer;
};

TEST(Desinstallation, ReponseLueSurLaConsole) {
  const CasReponse cas[] = {{"e\n", true},         {"  Effacer \r\n", true}, {"EFFACER", true},
                            {"garder\n", false},   {"\n", false},            {"oui\n", false},
                            {"effacer tout\n", false}, {"", std::nullopt}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.entree);
    std::istringstream entree(c.entree);
    std::ostringstream sortie;
    vartel::maj::ReponseDesinstallation reponse;
    vartel::coquille::repondre_depuis(entree, sortie, reponse);
    EXPECT_EQ(reponse.effacer, c.effacer);
    EXPECT_EQ(sortie.str(), "Garder ton dictionnaire et ton journal ? [Garder/effacer] ");
  }
}

}  // namespace
