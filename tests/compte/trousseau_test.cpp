// The whole browser road over real processes, with the desktop's real secret store:
// the sign-in module (aide_connexion) starts a sign-in, the stand-in service approves it,
// the real program's "--lien" hands the return over, the watcher exchanges the code and the
// token lands in gnome-keyring, where the next start finds it. Run by tests/essais/bus_prive.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "vartel/essais/essais.h"
#include "vartel/plateforme/coffre.h"
#include "vartel/plateforme/processus.h"
#include "vartel/test/serveur_compte.h"

namespace {

namespace fs = std::filesystem;
using vartel::essais::contenu;
using vartel::plateforme::ProcessusEnfant;

class Route : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(serveur.demarrer());
    env = {{"XDG_DATA_HOME", (dossier.chemin() / "donnees").string()},
           {"VARTEL_API_URL", serveur.url_base()},
           {"VARTEL_ADRESSE_DEPOT", depot().string()},
           {"VARTEL_ACCESS_CODE", std::nullopt}};
  }
  fs::path depot() const { return dossier.chemin() / "adresse.txt"; }
  fs::path donnees() const { return dossier.chemin() / "donnees" / "brumelis" / "Vartel" / "data"; }

  ProcessusEnfant aide(const std::string& mode) {
    auto p = ProcessusEnfant::lancer(AIDE_CONNEXION, {mode}, env);
    EXPECT_TRUE(p.ok());
    return std::move(*p);
  }
  std::string ligne(const std::string& mode) {
    auto p = aide(mode);
    return p.lire_ligne().value_or("(rien)");
  }

  // Sign-in road up to the status line of the signed-in helper, which is left running.
  std::string se_connecter(ProcessusEnfant& connexion) {
    bool deposee = false;
    for (auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !(deposee = fs::exists(depot())) && std::chrono::steady_clock::now() < fin;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(deposee) << "pas d'adresse de connexion dans " << depot() << " en 30 s";
    const std::string page = contenu(depot());
    auto code = serveur.approuver(page, "lea@exemple.fr");
    EXPECT_TRUE(code) << page;
    auto lien = vartel::plateforme::executer(VARTEL_EXECUTABLE, {"--lien", "vartel://auth?code=" + code.value_or("")}, env);
    EXPECT_TRUE(lien.ok());
    EXPECT_EQ(lien->code, 0) << lien->erreurs;
    return connexion.lire_ligne().value_or("(rien)");
  }

  // Every file under the test folder holding `secret`.
  std::vector<fs::path> fichiers_contenant(const std::string& secret) const {
    std::vector<fs::path> trouves;
    for (const auto& e : fs::recursive_directory_iterator(dossier.chemin()))
      if (e.is_regular_file() && contenu(e.path()).find(secret) != std::string::npos) trouves.push_back(e.path());
    return trouves;
  }

  vartel::essais::DossierTemporaire dossier;
  vartel::test::ServeurCompte serveur;
  vartel::plateforme::Environnement env;
};

std::string jeton_de(const std::string& ligne) { return ligne.substr(ligne.rfind(' ') + 1); }

TEST_F(Route, ConnexionGardeeDansLeTrousseauEtRevoqueeALaDeconnexion) {
  auto connexion = aide("connecter");
  const std::string statut = se_connecter(connexion);
  auto fin = connexion.attendre();
  ASSERT_EQ(statut.rfind("Connecte lea@exemple.fr ", 0), 0u) << statut << "\n" << fin.erreurs;
  const std::string jeton = jeton_de(statut);
  EXPECT_TRUE(serveur.jeton_valide(jeton));
  EXPECT_FALSE(fs::exists(donnees() / "lien-entrant"));
  EXPECT_EQ(contenu(donnees() / "compte.json"), R"({"email":"lea@exemple.fr"})");

  // In the real vault, under the build's service name and the user "session".
  auto entree = vartel::plateforme::entree_coffre_systeme(SERVICE_COFFRE, "session");
  ASSERT_TRUE(entree.ok());
  auto lu = (*entree)->lire();
  ASSERT_TRUE(lu.ok()) << lu.erreur().detail;
  EXPECT_EQ(*lu, jeton);

  // A restart finds the session.
  EXPECT_EQ(ligne("statut"), statut);

  auto sortie = aide("deconnecter");
  EXPECT_EQ(sortie.lire_ligne(), "deconnecte");
  // Answered once the service has revoked the token.
  ASSERT_TRUE(serveur.attendre_reponses("/auth/logout", 1, std::chrono::seconds(30))) << "pas de révocation en 30 s";
  EXPECT_FALSE(serveur.jeton_valide(jeton));
  sortie.attendre();
  EXPECT_TRUE((*entree)->lire().erreur().absent);
  EXPECT_FALSE(fs::exists(donnees() / "compte.json"));
  EXPECT_EQ(ligne("statut"), "Deconnecte");
}

TEST_F(Route, SansCoffreLaSessionNeVitQueLeTempsDuLancement) {
  auto connexion = aide("connecter");
  const std::string statut = se_connecter(connexion);
  ASSERT_EQ(statut.rfind("ConnecteNonGarde lea@exemple.fr ", 0), 0u) << statut;
  const std::string jeton = jeton_de(statut);
  EXPECT_TRUE(serveur.jeton_valide(jeton));
  auto fin = connexion.attendre();
  EXPECT_NE(fin.erreurs.find("session non gardee : coffre absent ("), std::string::npos) << fin.erreurs;
  // Written nowhere: no account file, no file anywhere holding the token.
  EXPECT_FALSE(fs::exists(donnees() / "compte.json"));
  EXPECT_EQ(fichiers_contenant(jeton), std::vector<fs::path>{});
  EXPECT_EQ(ligne("statut"), "Deconnecte");
}

}  // namespace
