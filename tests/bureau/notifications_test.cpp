// Notifications on the private session bus this test runs under (tests/essais/bus_prive.sh).
#include "vartel/plateforme/notifications.h"

#include <gtest/gtest.h>

#include "vartel/plateforme/test/bureau_essai.h"

namespace vartel::plateforme {
namespace {

using namespace plateforme::test;

// The whole program is one test under a 60 s limit: its waits share one budget.
const BudgetAttentes kBudget{std::chrono::seconds(45)};

const Notification RAPPEL{"Vartel", "Tes fautes de la semaine", "Une règle revient cette semaine : ouvre ton journal."};

TEST(Notifications, ShownOnlyWhenTheServiceTakesTheNotice) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "à lancer sous tests/essais/bus_prive.sh";
  auto notifications = creer_notifications();
  // No notification service on the bus yet.
  auto sans = notifications->montrer(RAPPEL);
  ASSERT_FALSE(sans.ok());
  EXPECT_EQ(sans.erreur().rfind("notification refusée : ", 0), 0u) << sans.erreur();

  DossierEssai dossier;
  auto journal = dossier.chemin() / "notifications";
  auto serveur = ProgrammeEssai::lancer({SERVEUR_NOTIFICATIONS, journal.string()});
  ASSERT_TRUE(attendre_que([&] { return lire_fichier_essai(journal) == "pret\n"; }));
  auto r = notifications->montrer(RAPPEL);
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(lire_fichier_essai(journal),
            "pret\nVartel|Tes fautes de la semaine|Une règle revient cette semaine : ouvre ton journal.\n");
}

TEST(Notifications, NoSessionBusIsAnError) {
  std::string adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto r = creer_notifications()->montrer(RAPPEL);
  setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.erreur().empty());
}

}  // namespace
}  // namespace vartel::plateforme
