// Before any test runs, the process gets a user of its own: the process-wide records (the
// settings, the journal lock) are made from these folders, never from the real user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "vartel/essais/essais.h"

namespace vartel::essais {

namespace {

class UtilisateurDEssai final : public testing::Environment {
 public:
  void SetUp() override {
    const auto& maison = dossier_.emplace().chemin();
    setenv("HOME", maison.c_str(), 1);
    setenv("XDG_DATA_HOME", (maison / "local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (maison / "config").c_str(), 1);
    // Without a bus of their own, the desktop libraries would launch one (with the machine's
    // services) that outlives the test: an address where nothing listens stops them.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (maison / "sans-bus").string()).c_str(), 1);
    unsetenv("VARTEL_ACCESS_CODE");
    unsetenv("VARTEL_API_URL");
  }
  // Every test runs in a process of its own: each leaves its folder behind otherwise.
  void TearDown() override { dossier_.reset(); }

 private:
  std::optional<DossierTemporaire> dossier_;
};

// Registered when the test program starts; gtest owns it.
[[maybe_unused]] testing::Environment* const utilisateur = testing::AddGlobalTestEnvironment(new UtilisateurDEssai);

}  // namespace

}  // namespace vartel::essais
