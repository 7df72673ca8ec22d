// The tray icon and its menu against the stand-in notification-area host, on the private
// session bus this test runs under (tests/essais/bus_prive.sh).
#include "vartel/plateforme/zone_notification.h"

#include <gtest/gtest.h>

#include <atomic>

#include "vartel/plateforme/test/bureau_essai.h"

namespace vartel::plateforme {
namespace {

using namespace plateforme::test;
using namespace std::chrono_literals;

// The whole program is one test under a 60 s limit: its waits share one budget.
const BudgetAttentes kBudget{std::chrono::seconds(45)};

struct CompteurRepeindre final : Repeindre {
  std::atomic<int> n{0};
  void demander() override { ++n; }
};

DescriptionZone description() {
  ImageRgba image{std::vector<std::uint8_t>(32 * 32 * 4, 255), 32, 32};
  image.pixels[3] = 0;  // the corner is clear
  return {"Vartel",
          image,
          {{false, "État : déconnecté", false}, {true, "", true}, {false, "Se connecter", true}, {false, "a_b", true}}};
}

void cliquer(int id) {
  auto s = executer_essai({"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                           "/StatusNotifierWatcher", "org.vartel.EssaiHote.Cliquer", "int32:" + std::to_string(id)});
  ASSERT_EQ(s.code, 0) << s.sortie;
}

bool contient(const std::string& texte, const std::string& morceau) { return texte.find(morceau) != std::string::npos; }

class Zone : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "à lancer sous tests/essais/bus_prive.sh"; }
  DossierEssai dossier;
  std::filesystem::path journal = dossier.chemin() / "hote";
};

TEST_F(Zone, WithoutAHostThereIsNoIcon) {
  auto [envoi, choix] = canal<std::string>();
  auto r = creer_zone_notification(description(), envoi, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().etape, ErreurZone::Etape::Icone);
  EXPECT_EQ(r.erreur().texte, "aucune zone de notification sur ce bureau (org.kde.StatusNotifierWatcher absent)");
}

TEST_F(Zone, RegisteredMenuAnswersClicksAndFollowsChanges) {
  auto hote = ProgrammeEssai::lancer({SERVEUR_HOTE_ZONE, journal.string()});
  ASSERT_TRUE(attendre_que([&] { return lire_fichier_essai(journal) == "pret\n"; }));
  auto [envoi, choix] = canal<std::string>();
  auto repeindre = std::make_shared<CompteurRepeindre>();
  auto r = creer_zone_notification(description(), envoi, repeindre);
  ASSERT_TRUE(r.ok()) << r.erreur().texte;
  auto& zone = **r;
  EXPECT_EQ(zone.identifiants(), (std::vector<std::string>{"1", "2", "3", "4"}));

  const std::string attendu =
      "id|Vartel\ninfobulle|Vartel\nmenu|/MenuBar\nicone|32x32|255|0\n"
      "1|standard|État : déconnecté|0\n2|separator||1\n3|standard|Se connecter|1\n4|standard|a__b|1\n";
  ASSERT_TRUE(attendre_que([&] { return contient(lire_fichier_essai(journal), attendu); })) << lire_fichier_essai(journal);
  EXPECT_EQ(lire_fichier_essai(journal).rfind("inscrit|org.kde.StatusNotifierItem-", 0), 0u);

  // A click on an enabled row reaches the caller and wakes the window; a disabled row does not.
  cliquer(1);
  cliquer(3);
  auto recu = choix.recevoir_pendant(5s);
  ASSERT_TRUE(recu.ok());
  EXPECT_EQ(*recu, "3");
  EXPECT_FALSE(choix.essayer_recevoir().ok());
  EXPECT_GE(repeindre->n.load(), 1);

  // The host about to open the menu wakes the window too, so its rows are brought up to date.
  const int avant = repeindre->n.load();
  const auto inscrit = lire_fichier_essai(journal);
  const auto debut = inscrit.find("org.kde.StatusNotifierItem-");
  ASSERT_NE(debut, std::string::npos) << inscrit;
  const auto nom = inscrit.substr(debut, inscrit.find('\n', debut) - debut);
  for (const char* appel : {"com.canonical.dbusmenu.AboutToShow", "com.canonical.dbusmenu.AboutToShowGroup"}) {
    auto s = executer_essai({"dbus-send", "--session", "--print-reply", "--dest=" + nom, "/MenuBar", appel,
                             std::string(appel).ends_with("Group") ? "array:int32:0" : "int32:0"});
    ASSERT_EQ(s.code, 0) << appel << " " << s.sortie;
  }
  EXPECT_GE(repeindre->n.load(), avant + 2);

  zone.changer_texte("1", "État : connecté");
  zone.changer_actif("3", false);
  zone.changer_actif("3", false);  // unchanged: nothing more to send
  ASSERT_TRUE(attendre_que([&] {
    auto t = lire_fichier_essai(journal);
    return contient(t, "1|standard|État : connecté|0\n") && contient(t, "3|standard|Se connecter|0\n");
  })) << lire_fichier_essai(journal);
  cliquer(3);
  EXPECT_FALSE(choix.recevoir_pendant(300ms).ok());

  // The icon leaves with the object.
  r = echec(ErreurZone{ErreurZone::Etape::Icone, ""});
  EXPECT_TRUE(attendre_que([&] { return lire_fichier_essai(journal) == "parti\n"; }));
}

}  // namespace
}  // namespace vartel::plateforme
