// The App with its real tray and the desktop's look, against the stand-in notification-area
// host and settings portal, on the private session bus this program runs under
// (tests/essais/bus_prive.sh).
#include <gtest/gtest.h>
#include <imgui.h>

#include "cadres_app.h"
#include "vartel/ecrans/polices.h"
#include "vartel/plateforme/test/bureau_essai.h"
#include "vartel/plateforme/theme_systeme.h"
#include "vartel/test/serveur_compte.h"

namespace vartel::coquille {
namespace {

using namespace plateforme::test;

// The whole program is one test under a 90 s limit: its waits share one budget.
const BudgetAttentes kBudget{std::chrono::seconds(70)};

void appeler(const std::vector<std::string>& argv) {
  auto s = executer_essai(argv);
  ASSERT_EQ(s.code, 0) << s.sortie;
}

void cliquer_menu(int id) {
  appeler({"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
           "org.vartel.EssaiHote.Cliquer", "int32:" + std::to_string(id)});
}

void vider_session() {
  auto g = compte::verrou_session();
  g.etat = compte::EtatSession{};
}

class AppBus : public test::CadresApp {
 protected:
  AppBus() { taille_ = ImVec2(440, 360); }
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "à lancer sous tests/essais/bus_prive.sh";
    unsetenv("VARTEL_ACCESS_CODE");
    vider_session();
    CadresApp::SetUp();
  }
  void TearDown() override {
    CadresApp::TearDown();
    vider_session();
  }

  void creer(ServicesApp services) {
    services.creer_zone = [](plateforme::DescriptionZone d, Emetteur<std::string> e) {
      return plateforme::creer_zone_notification(std::move(d), std::move(e), nullptr);
    };
    services.zone.connexion = [this] { ++connexions; };
    services.zone.deconnexion = [this] { ++deconnexions; };
    demarrer(std::nullopt, std::move(services), false);
  }

  bool cadres_jusqu_a(const std::function<bool()>& condition) {
    return attendre_que([&] {
      cadre();
      return condition();
    });
  }
  bool menu_montre(const std::string& lignes) {
    return attendre_que([&] {
      cadre();
      return lire_fichier_essai(journal).find(lignes) != std::string::npos;
    });
  }

  DossierEssai dossier;
  std::filesystem::path journal = dossier.chemin() / "hote";
  int connexions = 0, deconnexions = 0;
};

TEST_F(AppBus, WithoutAHostTheProgramSaysSoAndRunsOn) {
  testing::internal::CaptureStderr();
  creer({});
  const auto erreurs = testing::internal::GetCapturedStderr();
  EXPECT_EQ(erreurs,
            "icone de zone indisponible : aucune zone de notification sur ce bureau "
            "(org.kde.StatusNotifierWatcher absent)\n");
  EXPECT_FALSE(app->zone().has_value());
  cadre();
  envoi_demandes->envoyer("journal");
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::journal);
}

TEST_F(AppBus, MenuItemsRunTheirActionsAndTheStatusFollowsTheSession) {
  auto hote = ProgrammeEssai::lancer({SERVEUR_HOTE_ZONE, journal.string()});
  ASSERT_TRUE(attendre_que([&] { return lire_fichier_essai(journal) == "pret\n"; }));
  creer({});
  ASSERT_TRUE(app->zone().has_value());
  // Signed out: the session block offers only the sign-in; the gestures wait for it.
  ASSERT_TRUE(menu_montre(
      "1|standard|État : déconnecté|0\n2|separator||1\n3|standard|Se connecter|1\n4|standard|Se déconnecter|0\n"
      "5|separator||1\n6|standard|Corriger la sélection|0\n7|standard|Traduire|0\n8|standard|Reformuler|0\n"
      "9|standard|Image vers texte|0\n10|standard|Poser une question|0\n11|standard|Coller un texte à corriger|0\n"
      "12|separator||1\n13|standard|Journal d'apprentissage...|1\n14|standard|Mon espace sur vartel.invalid...|0\n"
      "15|standard|Réglages...|1\n16|separator||1\n17|standard|Rechercher les mises à jour...|1\n"
      "18|separator||1\n19|standard|Quitter Vartel|1\n"))
      << lire_fichier_essai(journal);

  cliquer_menu(13);
  EXPECT_TRUE(cadres_jusqu_a([&] { return app->vue_courante() == Vue::journal; }));
  cliquer_menu(17);
  EXPECT_TRUE(cadres_jusqu_a([&] { return app->fenetre().statut == "Recherche des mises à jour..."; }));
  cliquer_menu(3);
  EXPECT_TRUE(cadres_jusqu_a([&] { return connexions == 1; }));

  // While the vault stores the token the line says connected, not whether it is kept.
  testing::internal::CaptureStderr();
  {
    auto g = compte::verrou_session();
    g.etat.jeton = "jeton";
    g.etat.email = "lea_martin@exemple.fr";
    g.etat.coffre_en_attente = true;
  }
  EXPECT_TRUE(menu_montre("1|standard|État : connecté : lea__martin@exemple.fr|0\n")) << lire_fichier_essai(journal);
  EXPECT_EQ(lire_fichier_essai(journal).find("session non gardée"), std::string::npos) << lire_fichier_essai(journal);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A session held in memory only: once the vault said no, the line says so, once, and the
  // reserved items open.
  testing::internal::CaptureStderr();
  compte::verrou_session().etat.coffre_en_attente = false;
  EXPECT_TRUE(menu_montre("1|standard|État : connecté : lea__martin@exemple.fr (session non gardée)|0\n2|separator||1\n"
                          "3|standard|Se connecter|0\n4|standard|Se déconnecter|1\n5|separator||1\n"
                          "6|standard|Corriger la sélection|1\n"))
      << lire_fichier_essai(journal);
  cadre();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Ta session ne sera pas gardée : aucun coffre de mots de passe sur ce système\n");
  cliquer_menu(7);
  EXPECT_TRUE(cadres_jusqu_a([&] { return app->vue_courante() == Vue::traduire; }));
  cliquer_menu(4);
  EXPECT_TRUE(cadres_jusqu_a([&] { return deconnexions == 1; }));

  cliquer_menu(19);
  EXPECT_TRUE(cadres_jusqu_a([&] { return fenetre.contient("fermer"); }));
  // Dropping the App removes the icon.
  app.reset();
  EXPECT_TRUE(attendre_que([&] { return lire_fichier_essai(journal) == "parti\n"; }));
}

// The real program, hidden and idle: a browser sign-in that ends shows in the tray within a
// second, and "Se connecter" from a menu drawn before cannot start a second one.
TEST_F(AppBus, TheHiddenProgramsTrayFollowsASignInAtOnce) {
  auto x = ServeurXEssai::demarrer();
  ASSERT_TRUE(x);
  vartel::test::ServeurCompte compte;
  ASSERT_TRUE(compte.demarrer());
  auto hote = ProgrammeEssai::lancer({SERVEUR_HOTE_ZONE, journal.string()});
  ASSERT_TRUE(attendre_que([&] { return lire_fichier_essai(journal) == "pret\n"; }));
  const auto home = dossier.chemin() / "home", depot = dossier.chemin() / "adresse";
  const auto donnees = home / "l" / "brumelis" / "Vartel" / "data";
  std::filesystem::create_directories(donnees);
  ecrire_fichier_essai(donnees / "accueil-fait", "1\n");
  const auto copie = home / "l" / "Vartel" / "versions" / "essai" / "vartel";
  std::filesystem::create_directories(copie.parent_path());
  std::filesystem::copy_file(VARTEL_EXECUTABLE, copie);
  auto programme = ProgrammeEssai::lancer(
      {"env", "-u", "VARTEL_ACCESS_CODE", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "l").string(),
       "XDG_CONFIG_HOME=" + (home / "c").string(), "VARTEL_API_URL=" + compte.url_base(),
       "VARTEL_ADRESSE_DEPOT=" + depot.string(), copie.string()},
      dossier.chemin() / "sortie");
  ASSERT_TRUE(attendre_que([&] {
    return lire_fichier_essai(journal).find("3|standard|Se connecter|1\n") != std::string::npos;
  })) << lire_fichier_essai(journal) << lire_fichier_essai(dossier.chemin() / "sortie");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // hidden after its second frame

  cliquer_menu(3);
  ASSERT_TRUE(attendre_que([&] { return !lire_fichier_essai(depot).empty(); })) << lire_fichier_essai(dossier.chemin() / "sortie");
  const auto page = lire_fichier_essai(depot);
  auto code = compte.approuver(page, "lea@exemple.fr");
  ASSERT_TRUE(code) << page;
  // The browser hands the return link over; the link watcher reads it every 500 ms.
  ecrire_fichier_essai(donnees / "lien-entrant", "vartel://auth?code=" + *code);
  ASSERT_TRUE(attendre_que([&] { return compte.nombre_requetes("/auth/exchange") == 1; }))
      << lire_fichier_essai(dossier.chemin() / "sortie");
  const auto echange = std::chrono::steady_clock::now();
  EXPECT_TRUE(attendre_que(
      [&] { return lire_fichier_essai(journal).find("1|standard|État : connecté : lea@exemple.fr") != std::string::npos; },
      std::chrono::milliseconds(1000)))
      << lire_fichier_essai(journal);
  EXPECT_TRUE(attendre_que(
      [&] { return lire_fichier_essai(journal).find("3|standard|Se connecter|0\n") != std::string::npos; },
      std::chrono::milliseconds(1000) -
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - echange)));

  // A click that comes from a menu drawn before: no second sign-in opens the browser.
  std::filesystem::remove(depot);
  cliquer_menu(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(std::filesystem::exists(depot));
}

TEST_F(AppBus, TheLookFollowsThePortal) {
  auto pret = dossier.chemin() / "portail";
  auto portail = ProgrammeEssai::lancer({SERVEUR_PORTAIL, "1", "--pret", pret.string()});
  ASSERT_TRUE(attendre_que([&] { return lire_fichier_essai(pret) == "pret\n"; }));
  ServicesApp services;
  std::shared_ptr<plateforme::ThemeSysteme> theme = plateforme::creer_theme_systeme();
  services.theme_sombre = [theme] { return theme->sombre(); };
  creer(std::move(services));
  // Dark from the first frame: the style is the dark one.
  EXPECT_TRUE(app->fenetre().sombre);
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, 14 / 255.0f);
  appeler({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
           "/org/freedesktop/portal/desktop", "org.vartel.EssaiPortail.Changer", "uint32:2"});
  EXPECT_TRUE(cadres_jusqu_a([&] { return !app->fenetre().sombre; }));
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, 237 / 255.0f);
  // The same look again installs nothing: a style touched since is left alone.
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x = 0.5f;
  cadre();
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, 0.5f);
}

}  // namespace
}  // namespace vartel::coquille
