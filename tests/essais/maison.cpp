// Before any test runs, the process gets a user of its own: the process-wide records (the
// settings, the journal lock) are made from these folders, never from the real user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace vartel::essais {

namespace {

class UtilisateurDEssai final : public testing::Environment {
 public:
  void SetUp() override {
    std::random_device alea;
    maison_ = std::filesystem::temp_directory_path() / ("vartel-maison-" + std::to_string(alea()));
    std::filesystem::create_directories(maison_);
    setenv("HOME", maison_.c_str(), 1);
    setenv("XDG_DATA_HOME", (maison_ / "local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (maison_ / "config").c_str(), 1);
    // Without a bus of their own, the desktop libraries would launch one (with the machine's
    // services) that outlives the test: an address where nothing listens stops them.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (maison_ / "sans-bus").string()).c_str(), 1);
    unsetenv("VARTEL_ACCESS_CODE");
    unsetenv("VARTEL_API_URL");
  }
  // Every test runs in a process of its own: each leaves its folder behind otherwise.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(maison_, ec);
  }

 private:
  std::filesystem::path maison_;
};

// Registered when the test program starts; gtest owns it.
[[maybe_unused]] testing::Environment* const utilisateur = testing::AddGlobalTestEnvironment(new UtilisateurDEssai);

}  // namespace

}  // namespace vartel::essais
