// The real `vartel` executable: command line, exit codes, single instance and hand-off.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "vartel/essais/aide_verrou.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/bureau_essai.h"

namespace {

namespace fs = std::filesystem;
using vartel::essais::DossierTemporaire;
using vartel::essais::contenu;
using vartel::plateforme::Environnement;
using vartel::plateforme::ProcessusEnfant;

const std::string kUsage =
    "usage : vartel [--geste corriger|traduire|reformuler|image|question] [--journal] [--reglages] [--compte] "
    "[--accueil] [--visite] [--lire-image <png>] [--apercu <dossier>] [--desinstaller] [--lien <url>]\n";

// A user of their own: HOME and the XDG folders inside a temporary folder.
class Programme : public testing::Test {
 protected:
  DossierTemporaire maison;
  fs::path donnees() const { return maison.chemin() / "local" / "brumelis" / "Vartel" / "data"; }
  Environnement environnement() const {
    return {{"HOME", maison.chemin().string()},
            {"XDG_DATA_HOME", (maison.chemin() / "local").string()},
            {"XDG_CONFIG_HOME", (maison.chemin() / "config").string()},
            {"DISPLAY", std::nullopt}};  // these starts end where the window would open
  }
  // The program as an installed version: a copy from elsewhere would install itself and hand
  // over to a launcher these tests cannot wait for.
  fs::path copie_installee() const {
    const fs::path copie = maison.chemin() / "local" / "Vartel" / "versions" / "essai" / "vartel";
    std::error_code ec;
    if (fs::exists(copie, ec)) return copie;
    fs::create_directories(copie.parent_path());
    fs::create_hard_link(VARTEL_EXECUTABLE, copie, ec);
    if (ec) fs::copy_file(VARTEL_EXECUTABLE, copie);
    return copie;
  }
  // An installed copy in which each library name opened at first use is changed to another
  // of the same length; empty when a name is not in the program.
  fs::path copie_sans(const std::vector<std::pair<std::string, std::string>>& noms, const std::string& version) const {
    std::string octets = contenu(VARTEL_EXECUTABLE);
    for (const auto& [nom, remplacant] : noms) {
      const std::string cherche = nom + '\0';
      if (remplacant.size() != nom.size() || octets.find(cherche) == std::string::npos) return {};
      for (auto p = octets.find(cherche); p != std::string::npos; p = octets.find(cherche, p + 1))
        octets.replace(p, nom.size(), remplacant);
    }
    const fs::path copie = maison.chemin() / "local" / "Vartel" / "versions" / version / "vartel";
    fs::create_directories(copie.parent_path());
    std::ofstream(copie, std::ios::binary) << octets;
    fs::permissions(copie, fs::perms::owner_all);
    return copie;
  }
  ProcessusEnfant::Fin lancer(const std::vector<std::string>& arguments, Environnement env = {}) {
    auto tout = environnement();
    tout.insert(tout.end(), env.begin(), env.end());
    auto fin = vartel::plateforme::executer(copie_installee().string(), arguments, tout);
    EXPECT_TRUE(fin.ok());
    return fin.ok() ? *fin : ProcessusEnfant::Fin{};
  }
  // Another running instance: a child process that holds the lock.
  ProcessusEnfant instance_en_cours() {
    fs::create_directories(donnees());
    auto aide = ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {(donnees() / "instance.verrou").string()});
    EXPECT_TRUE(aide.ok());
    EXPECT_EQ(aide->lire_ligne(), "tenu");
    return std::move(*aide);
  }
};

struct CasUsage {
  const char* nom;
  std::vector<std::string> arguments;
  int code;
  std::string erreurs;
};

class LigneDeCommande : public Programme, public testing::WithParamInterface<CasUsage> {};

TEST_P(LigneDeCommande, CodeDeSortieEtMessage) {
  auto fin = lancer(GetParam().arguments);
  EXPECT_EQ(fin.code, GetParam().code);
  EXPECT_EQ(fin.erreurs, GetParam().erreurs);
  EXPECT_EQ(fin.sortie, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cas, LigneDeCommande,
    testing::Values(CasUsage{"option_inconnue", {"--aide"}, 2, kUsage},
                    CasUsage{"option_vue_avec_valeur", {"--journal", "x"}, 2, kUsage},
                    CasUsage{"trois_arguments", {"--geste", "corriger", "x"}, 2, kUsage},
                    CasUsage{"geste_sans_nom", {"--geste"}, 2, kUsage},
                    CasUsage{"lire_image_sans_fichier", {"--lire-image"}, 2, kUsage},
                    CasUsage{"majuscules", {"--JOURNAL"}, 2, kUsage},
                    CasUsage{"reviser_non_demandable", {"--reviser"}, 2, kUsage},
                    CasUsage{"geste_inconnu", {"--geste", "Traduire"}, 2, "geste inconnu : Traduire\n"},
                    CasUsage{"geste_vue_non_geste", {"--geste", "journal"}, 2, "geste inconnu : journal\n"}),
    [](const auto& info) { return std::string(info.param.nom); });

struct CasRemise {
  const char* nom;
  std::vector<std::string> arguments;
  std::string demande;
};

class RemiseALInstance : public Programme, public testing::WithParamInterface<CasRemise> {};

TEST_P(RemiseALInstance, DeposeLaDemandeEtFinitAvecZero) {
  auto autre = instance_en_cours();
  auto fin = lancer(GetParam().arguments);
  EXPECT_EQ(fin.code, 0);
  EXPECT_EQ(fin.erreurs, "");
  EXPECT_EQ(contenu(donnees() / "demande-entrante"), GetParam().demande);
  autre.attendre();
}

INSTANTIATE_TEST_SUITE_P(Cas, RemiseALInstance,
                         testing::Values(CasRemise{"geste_corriger", {"--geste", "corriger"}, "corriger"},
                                         CasRemise{"geste_traduire", {"--geste", "traduire"}, "traduire"},
                                         CasRemise{"sans_argument", {}, "ouvrir"},
                                         CasRemise{"journal", {"--journal"}, "journal"},
                                         CasRemise{"visite", {"--visite"}, "visite"}),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Programme, RemiseImpossibleFinitAvecDeux) {
  auto autre = instance_en_cours();
  fs::create_directories(donnees() / "demande-entrante" / "plein");
  auto fin = lancer({"--geste", "corriger"});
  EXPECT_EQ(fin.code, 2);
  EXPECT_EQ(fin.erreurs.rfind("demande non deposee : ", 0), 0u) << fin.erreurs;
  autre.attendre();
}

TEST_F(Programme, PremiereInstanceCreeLeDossierPriveEtRelacheLeVerrou) {
  auto fin = lancer({"--journal"});
  EXPECT_EQ(fin.code, 0);
  // The session load may first say why the vault cannot be read (no secret store here).
  EXPECT_NE(fin.erreurs.find("fenêtre indisponible : "), std::string::npos) << fin.erreurs;
  EXPECT_EQ(fs::status(donnees()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(donnees() / "instance.verrou"));
  EXPECT_FALSE(fs::exists(donnees() / "demande-entrante"));
  // The lock went with the process: the helper can take it.
  auto aide = ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {(donnees() / "instance.verrou").string()});
  ASSERT_TRUE(aide.ok());
  EXPECT_EQ(aide->lire_ligne(), "tenu");
}

// A machine without one of the window's libraries: the program as built, with the name it
// opens that library by changed to one no machine has (same length, so nothing moves).
TEST_F(Programme, BibliothequeDeFenetreAbsenteDitPourquoiSansCode127) {
  struct Cas {
    const char* nom;
    std::string remplacant;
    int code;
    std::string message;
  };
  const std::string clavier =
      "Vartel ne peut pas ouvrir sa fenêtre : la bibliothèque libxkbcommon manque sur ce système.\n"
      "Installe-la, puis relance Vartel :\n"
      "  Debian, Ubuntu : sudo apt install libxkbcommon-x11-0\n"
      "  Fedora : sudo dnf install libxkbcommon-x11\n"
      "  Arch : sudo pacman -S libxkbcommon-x11\n";
  int n = 0;
  for (const Cas& c : {Cas{"glfw", "libglfw.so.9", 0, "fenêtre indisponible : bibliothèque introuvable : libglfw.so.9 ("},
                       Cas{"clavier", "libxkbcommon", 3, clavier}}) {
    SCOPED_TRACE(c.nom);
    const fs::path copie = copie_sans({{"libglfw.so.3", c.remplacant}}, "sans-" + std::to_string(++n));
    ASSERT_FALSE(copie.empty());
    auto fin = vartel::plateforme::executer(copie.string(), {"--journal"}, environnement());
    ASSERT_TRUE(fin.ok());
    EXPECT_EQ(fin->code, c.code) << fin->erreurs;
    EXPECT_NE(fin->erreurs.find(c.message), std::string::npos) << fin->erreurs;
    EXPECT_EQ(fin->erreurs.find("vartel : bibliothèque introuvable"), std::string::npos) << fin->erreurs;
    // The lock went with the process.
    auto aide = ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {(donnees() / "instance.verrou").string()});
    ASSERT_TRUE(aide.ok());
    EXPECT_EQ(aide->lire_ligne(), "tenu");
  }
}

// Without the keyboard's or the clipboard's library the window still opens: each missing
// facility is said, and the program runs on without it.
TEST_F(Programme, BibliothequesDesFacilitesAbsentesLaFenetreTourneSansElles) {
  auto x = vartel::plateforme::test::ServeurXEssai::demarrer();
  ASSERT_TRUE(x);
  const fs::path copie = copie_sans({{"libXtst.so.6", "libXtst.so.9"}, {"libXfixes.so.3", "libXfixes.so.9"}}, "sans-x");
  ASSERT_FALSE(copie.empty());
  const fs::path sortie = maison.chemin() / "sortie";
  auto programme = vartel::plateforme::test::ProgrammeEssai::lancer(
      {"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (maison.chemin() / "sans-bus").string(),
       "HOME=" + maison.chemin().string(),
       "XDG_DATA_HOME=" + (maison.chemin() / "local").string(), "XDG_CONFIG_HOME=" + (maison.chemin() / "config").string(),
       copie.string(), "--journal"},
      sortie);
  const std::string clavier = "clavier : bibliothèque introuvable : libXtst.so.9 (";
  const std::string presse_papiers = "presse-papiers : bibliothèque introuvable : libXfixes.so.9 (";
  EXPECT_TRUE(vartel::plateforme::test::attendre_que([&] {
    auto t = contenu(sortie);
    return t.find(clavier) != std::string::npos && t.find(presse_papiers) != std::string::npos;
  })) << contenu(sortie);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(programme->en_cours()) << contenu(sortie);
}

TEST_F(Programme, VerrouInutilisableChaqueLancementTourneSansVerrou) {
  // A lock file that cannot be opened for writing: nobody can hold it, so nobody hands over.
  fs::create_directories(donnees() / "instance.verrou");
  for (int lancement = 0; lancement < 2; ++lancement) {
    auto fin = lancer({"--journal"});
    EXPECT_EQ(fin.code, 0);
    EXPECT_EQ(fin.erreurs.rfind("verrou d'instance illisible : ", 0), 0u) << fin.erreurs;
    EXPECT_NE(fin.erreurs.find("\nfenêtre indisponible : "), std::string::npos) << fin.erreurs;
    EXPECT_FALSE(fs::exists(donnees() / "demande-entrante"));
  }
}

TEST_F(Programme, LienReconnuDeposeSansInstanceEnCours) {
  const std::string invitation = "vartel://invite?token=inv_0123456789abcdefABCDEF_-xyzXYZ89";
  auto fin = lancer({"--lien", " " + invitation + "\n"});
  EXPECT_EQ(fin.code, 0);
  EXPECT_EQ(fin.erreurs, "");
  EXPECT_EQ(contenu(donnees() / "lien-entrant"), invitation);
  EXPECT_FALSE(fs::exists(donnees() / "instance.verrou"));  // the lock is never looked at
  fin = lancer({"--lien", "vartel://auth?code=xyz"});
  EXPECT_EQ(fin.code, 0);
  EXPECT_EQ(contenu(donnees() / "lien-entrant"), "vartel://auth?code=xyz");  // replaces the waiting one
}

TEST_F(Programme, LienEtrangerRefuseSansFichier) {
  auto fin = lancer({"--lien", "https://exemple.org/auth?code=1"});
  EXPECT_EQ(fin.code, 2);
  EXPECT_EQ(fin.erreurs, "ce lien n'est pas un retour ni une invitation Vartel : https://exemple.org/auth?code=1\n");
  EXPECT_FALSE(fs::exists(donnees()));
  // Not UTF-8: the running instance could never read it back, so it is refused here.
  fin = lancer({"--lien", "vartel://auth?code=a\xff"});
  EXPECT_EQ(fin.code, 2);
  EXPECT_EQ(fin.erreurs, "ce lien n'est pas un retour ni une invitation Vartel : vartel://auth?code=a\xef\xbf\xbd\n");
  EXPECT_FALSE(fs::exists(donnees()));
  // Longer than the running instance reads (4 KiB): refused here too.
  const std::string long_lien = "vartel://auth?code=" + std::string(4096, 'a');
  fin = lancer({"--lien", long_lien});
  EXPECT_EQ(fin.code, 2);
  EXPECT_EQ(fin.erreurs, "ce lien n'est pas un retour ni une invitation Vartel : " + long_lien + "\n");
  EXPECT_FALSE(fs::exists(donnees()));
}

TEST_F(Programme, SansDossierDeDonneesFinitAvecUn) {
  auto fin = lancer({}, {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}});
  EXPECT_EQ(fin.code, 1);
  EXPECT_EQ(fin.erreurs, "dossier de données introuvable\n");
}

TEST_F(Programme, DossierImpossibleACreerTourneSansVerrou) {
  fs::create_directories(maison.chemin() / "local");
  std::ofstream(maison.chemin() / "local" / "brumelis") << "un fichier";
  auto fin = lancer({});
  EXPECT_EQ(fin.code, 0);
  EXPECT_EQ(fin.erreurs.rfind("dossier de données non créé : ", 0), 0u) << fin.erreurs;
}

// No display for the question window: the installation goes, the data stays, and nothing
// is said about the window.
TEST_F(Programme, DesinstallerSansAffichageGardeLesDonnees) {
  const fs::path racine = maison.chemin() / "local" / "Vartel";
  fs::create_directories(donnees());
  std::ofstream(donnees() / "journal.json") << "[]";
  auto fin = lancer({"--desinstaller"});
  EXPECT_EQ(fin.code, 0) << fin.erreurs;
  EXPECT_NE(fin.sortie.find(" éléments retirés\n"), std::string::npos) << fin.sortie;
  EXPECT_EQ(fin.sortie.substr(fin.sortie.size() - std::string("desinstallation terminee\n").size()),
            "desinstallation terminee\n");
  EXPECT_EQ(fin.erreurs, "");
  EXPECT_FALSE(fs::exists(racine / "versions"));
  EXPECT_EQ(contenu(donnees() / "journal.json"), "[]");
}

TEST_F(Programme, DesinstallerSansDossierUtilisateurFinitAvecUn) {
  copie_installee();
  auto fin = lancer({"--desinstaller"}, {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}});
  EXPECT_EQ(fin.code, 1);
  EXPECT_EQ(fin.erreurs.rfind("desinstallation impossible : ", 0), 0u) << fin.erreurs;
  EXPECT_EQ(fin.sortie, "");
}

}  // namespace

// Each start makes the running copy the "vartel://" handler through the installer's merge:
// another program's handler of the scheme stays, after ours.
TEST_F(Programme, DemarrageGardeLeGestionnaireDUnAutreProgramme) {
  const fs::path liste = maison.chemin() / "config" / "mimeapps.list";
  fs::create_directories(liste.parent_path());
  std::ofstream(liste) << "[Default Applications]\nx-scheme-handler/vartel=autre.desktop;\ntext/html=firefox.desktop\n";
  auto fin = lancer({"--journal"});
  EXPECT_EQ(fin.code, 0) << fin.erreurs;
  EXPECT_EQ(fin.erreurs.find("schema vartel:// non pose"), std::string::npos) << fin.erreurs;
  EXPECT_EQ(contenu(liste).rfind("[Default Applications]\nx-scheme-handler/vartel=vartel-lien.desktop;autre.desktop;\n"
                                 "text/html=firefox.desktop\n",
                                 0),
            0u)
      << contenu(liste);
  const std::string entree = contenu(maison.chemin() / "local" / "applications" / "vartel-lien.desktop");
  EXPECT_NE(entree.find("Exec=" + copie_installee().string() + " --lien %u\n"), std::string::npos) << entree;
}
