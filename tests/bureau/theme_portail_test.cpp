// The desktop's look through the stand-in settings portal, on the private session bus this
// test runs under (tests/essais/bus_prive.sh).
#include "vartel/plateforme/theme_systeme.h"

#include <gtest/gtest.h>

#include "vartel/plateforme/test/bureau_essai.h"

namespace vartel::plateforme {
namespace {

using namespace plateforme::test;
using namespace std::chrono_literals;

// The whole program is one test under a 60 s limit: its waits share one budget.
const BudgetAttentes kBudget{std::chrono::seconds(45)};

std::unique_ptr<ProgrammeEssai> portail(const char* schema, const DossierEssai& dossier) {
  auto pret = dossier.chemin() / (std::string("pret-") + schema);
  auto p = ProgrammeEssai::lancer({SERVEUR_PORTAIL, schema, "--pret", pret.string()});
  EXPECT_TRUE(attendre_que([&] { return lire_fichier_essai(pret) == "pret\n"; }));
  return p;
}

void changer(const char* schema) {
  auto s = executer_essai({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                           "/org/freedesktop/portal/desktop", "org.vartel.EssaiPortail.Changer",
                           std::string("uint32:") + schema});
  ASSERT_EQ(s.code, 0);
}

class ThemePortail : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "à lancer sous tests/essais/bus_prive.sh"; }
  DossierEssai dossier;
};

TEST_F(ThemePortail, EachSchemeReadAtCreation) {
  // One portal whose value changes between creations: a portal started again could still
  // find its name held by the one before.
  auto p = portail("1", dossier);
  EXPECT_EQ(creer_theme_systeme()->sombre(), true);
  const std::pair<const char*, std::optional<bool>> cas[] = {{"2", false}, {"0", std::nullopt}, {"7", std::nullopt}};
  for (const auto& [schema, attendu] : cas) {
    changer(schema);
    EXPECT_EQ(creer_theme_systeme()->sombre(), attendu) << schema;
  }
}

TEST_F(ThemePortail, ChangesAndALatePortalAreFollowed) {
  // No portal at first: no preference, and asking costs nothing.
  auto theme = creer_theme_systeme(50ms);
  EXPECT_EQ(theme->sombre(), std::nullopt);
  auto p = portail("1", dossier);
  EXPECT_TRUE(attendre_que([&] { return theme->sombre() == true; }, 5s));
  changer("2");
  EXPECT_TRUE(attendre_que([&] { return theme->sombre() == false; }, 5s));
  changer("0");
  EXPECT_TRUE(attendre_que([&] { return !theme->sombre().has_value(); }, 5s));
}

TEST_F(ThemePortail, NoSessionBusMeansNoPreference) {
  std::string adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto theme = creer_theme_systeme();
  setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
  EXPECT_EQ(theme->sombre(), std::nullopt);
  EXPECT_EQ(theme->sombre(), std::nullopt);
}

}  // namespace
}  // namespace vartel::plateforme
