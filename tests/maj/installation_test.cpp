// Sections: the icon · install and uninstall · one copy on disk and nothing written twice ·
// an unreadable pointer · the start-up decision · mimeapps.list · xdg-open · the pointer's
// lock · the rollback's announcements.
#include <gtest/gtest.h>
#include <png.h>

#include <sstream>

#include "vartel/essais/aide_verrou.h"
#include "vartel/essais/diagnostics.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "vartel/maj/chemins.h"
#include "vartel/maj/copie_installee.h"
#include "vartel/maj/etat_maj.h"
#include "vartel/maj/installation.h"
#include "vartel/maj/pointeur.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/processus.h"

namespace fs = std::filesystem;
using namespace vartel::maj;
using vartel::essais::contenu;
using vartel::essais::identite_fichier;

namespace {

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.poser("HOME", maison_.string());
    env_.poser("XDG_DATA_HOME", (maison_ / ".local/share").string());
    env_.poser("XDG_CONFIG_HOME", (maison_ / ".config").string());
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      env_.poser(v, std::nullopt);
    fs::create_directories(maison_ / "Téléchargements");
    std::ofstream(source_, std::ios::binary) << "#!/bin/sh\necho vartel\n";
    fs::create_directories(maison_ / ".config");
    std::ofstream(maison_ / ".config" / "mimeapps.list")
        << "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/vartel=ancien.desktop;\n\n"
           "[Added Associations]\nimage/png=gimp.desktop;\n";
    racine_ = *racine_installation(dossiers_);
  }

  std::string requete_xdg_mime() {
    auto fin = vartel::plateforme::executer(*vartel::plateforme::trouver_programme("xdg-mime"),
                                            {"query", "default", "x-scheme-handler/vartel"});
    return fin.ok() ? fin->sortie : "échec";
  }

  vartel::essais::DossierTemporaire tmp_;
  fs::path maison_ = tmp_.chemin() / "maison";
  fs::path source_ = tmp_.chemin() / "vartel-setup";
  vartel::essais::Environnement env_;
  const vartel::plateforme::Dossiers& dossiers_ = vartel::plateforme::dossiers_systeme();
  std::unique_ptr<vartel::plateforme::EntreesBureau> bureau_ = vartel::plateforme::entrees_bureau_xdg(dossiers_);
  fs::path racine_;
};

}  // namespace

TEST(Icone, PixelsDuDisque) {
  const auto px = pixels_icone();
  const auto alpha = [&](int x, int y) { return px[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(128, 128), 255);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(255, 255), 0);
  EXPECT_EQ(alpha(128, 11), 255);
  EXPECT_EQ(alpha(128, 10), 66);
  EXPECT_EQ(alpha(128, 9), 0);
  EXPECT_EQ(alpha(10, 128), 66);
  EXPECT_EQ(alpha(245, 128), 66);
  int opaques = 0, transparents = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    opaques += px[i + 3] == 255;
    transparents += px[i + 3] == 0;
    ASSERT_TRUE(px[i] == 0x7D && px[i + 1] == 0xAF && px[i + 2] == 0xDE);
  }
  EXPECT_EQ(opaques, 42860);
  EXPECT_EQ(transparents, 21964);
}

TEST_F(Installation, InstallerPuisDesinstallerEnEffacant) {
  auto installe = installer(racine_, source_, *bureau_);
  ASSERT_TRUE(installe.ok()) << installe.erreur().texte();

  // The versioned copy and the launcher, under the launcher's name, executable.
  EXPECT_EQ(vartel::essais::noms(dossier_version(racine_, "0.11.1")), std::set<std::string>{"vartel"});
  EXPECT_EQ(contenu(racine_ / "vartel"), contenu(source_));
  EXPECT_NE(fs::status(racine_ / "vartel").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ((*lire_pointeur(racine_))->courante, "0.11.1");
  const std::string png = contenu(racine_ / "Vartel.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // Desktop entries: the menu with its uninstall action, the link handler, the session start.
  const fs::path apps = maison_ / ".local/share/applications";
  const std::string menu = contenu(apps / "vartel.desktop");
  const std::string lanceur = (racine_ / "vartel").string();
  // A path without reserved characters is written bare, as the Desktop Entry rules allow.
  ASSERT_EQ(lanceur.find_first_of(" \"'\\$`"), std::string::npos) << lanceur;
  EXPECT_NE(menu.find("Exec=" + lanceur + "\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("[Desktop Action desinstaller]\nName=Désinstaller Vartel\nExec=" + lanceur + " --desinstaller\n"),
            std::string::npos)
      << menu;
  const std::string liens = contenu(apps / "vartel-lien.desktop");
  EXPECT_NE(liens.find("Exec=" + lanceur + " --lien %u\n"), std::string::npos) << liens;
  EXPECT_NE(liens.find("MimeType=x-scheme-handler/vartel;\n"), std::string::npos);
  EXPECT_NE(contenu(maison_ / ".config/autostart/vartel.desktop").find("Exec=" + lanceur + "\n"), std::string::npos);
  if (const auto outil = vartel::plateforme::trouver_programme("desktop-file-validate")) {
    for (const auto* f : {"vartel.desktop", "vartel-lien.desktop"}) {
      auto fin = vartel::plateforme::executer(*outil, {(apps / f).string()});
      ASSERT_TRUE(fin.ok());
      EXPECT_EQ(fin->code, 0) << f << fin->sortie << fin->erreurs;
    }
  }
  EXPECT_EQ(contenu(maison_ / ".config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/vartel=vartel-lien.desktop;ancien.desktop;\n\n"
            "[Added Associations]\nimage/png=gimp.desktop;\nx-scheme-handler/vartel=vartel-lien.desktop;\n");
  EXPECT_EQ(requete_xdg_mime(), "vartel-lien.desktop\n");

  // Data of the user, with a link to a folder outside that must survive.
  const fs::path donnees = maison_ / ".config" / "Vartel";
  fs::create_directories(donnees);
  std::ofstream(donnees / "journal.json") << "[]";
  const fs::path dehors = tmp_.chemin() / "dehors";
  fs::create_directories(dehors);
  std::ofstream(dehors / "precieux.txt") << "garde";
  fs::create_symlink(dehors, donnees / "lien");
  fs::create_directories(racine_ / "donnees");
  fs::create_symlink(dehors, racine_ / "donnees" / "lien");

  bool coffre_efface = false;
  vartel::maj::ContexteDesinstallation contexte{bureau_.get(), donnees, [&]() -> vartel::Resultat<void> {
                                                  coffre_efface = true;
                                                  return {};
                                                }};
  std::ostringstream sortie;
  vartel::essais::DiagnosticsEcoutes erreurs;
  const int code = desinstaller(
      dossiers_,
      [](std::shared_ptr<ReponseDesinstallation> r) {
        std::lock_guard garde(r->verrou);
        r->effacer = true;
      },
      contexte, sortie);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sortie.str(), "6 éléments retirés\ndesinstallation terminee\n");
  EXPECT_EQ(erreurs.str(), "");
  EXPECT_TRUE(coffre_efface);
  EXPECT_FALSE(fs::exists(racine_));
  EXPECT_FALSE(fs::exists(donnees));
  EXPECT_EQ(contenu(dehors / "precieux.txt"), "garde");
  EXPECT_FALSE(fs::exists(apps / "vartel.desktop"));
  EXPECT_FALSE(fs::exists(apps / "vartel-lien.desktop"));
  EXPECT_FALSE(fs::exists(maison_ / ".config/autostart/vartel.desktop"));
  EXPECT_EQ(contenu(maison_ / ".config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/vartel=ancien.desktop;\n\n"
            "[Added Associations]\nimage/png=gimp.desktop;\n");

  // A second run finds nothing, and an absent session-start entry is no failure.
  std::ostringstream sortie2;
  EXPECT_EQ(desinstaller(dossiers_, nullptr, contexte, sortie2), 0);
  EXPECT_EQ(sortie2.str(), "0 éléments retirés\ndesinstallation terminee\n");
  EXPECT_TRUE(retirer_demarrage_auto(*bureau_).ok());
}

TEST_F(Installation, GarderParDefautEtLanceurDepuisVersions) {
  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  // Run again from the versioned copy: nothing new in versions, the launcher rewritten.
  fs::remove(racine_ / "vartel");
  std::ofstream(racine_ / "vartel") << "abime";
  ASSERT_TRUE(installer(racine_, dossier_version(racine_, "0.11.1") / "vartel", *bureau_).ok());
  EXPECT_EQ(contenu(racine_ / "vartel"), contenu(source_));
  fs::create_directories(racine_ / "donnees");
  fs::create_directories(racine_ / "telechargements");
  std::ostringstream sortie;
  vartel::maj::ContexteDesinstallation contexte{bureau_.get(), std::nullopt, nullptr};
  EXPECT_EQ(desinstaller(dossiers_, [](auto) {}, contexte, sortie), 0);
  EXPECT_EQ(sortie.str(), "4 éléments retirés\ndesinstallation terminee\n");
  EXPECT_EQ(vartel::essais::noms(racine_), (std::set<std::string>{"donnees", "telechargements"}));
}

// One copy's bytes on disk: the launcher is a second name of the versioned copy. Installing
// the same bytes again writes nothing (a running copy keeps its file); other bytes replace
// each name by a rename, so a process that has the old file open still reads it.
TEST_F(Installation, LanceurLienDurEtMemesOctetsRienDeReecrit) {
  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  const fs::path copie = dossier_version(racine_, "0.11.1") / "vartel", lanceur = racine_ / "vartel";
  EXPECT_EQ(identite_fichier(lanceur), identite_fichier(copie));
  EXPECT_EQ(fs::hard_link_count(copie), 2u);
  EXPECT_NE(fs::status(lanceur).permissions() & fs::perms::owner_exec, fs::perms::none);

  const fs::path apps = maison_ / ".local/share/applications";
  const std::vector<fs::path> fichiers = {lanceur, copie, racine_ / "Vartel.png", racine_ / kNomPointeur,
                                          apps / "vartel.desktop", apps / "vartel-lien.desktop",
                                          maison_ / ".config/autostart/vartel.desktop", maison_ / ".config/mimeapps.list"};
  std::vector<vartel::essais::IdentiteFichier> avant;
  for (const auto& f : fichiers) avant.push_back(identite_fichier(f));
  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  for (std::size_t i = 0; i < fichiers.size(); ++i) EXPECT_EQ(identite_fichier(fichiers[i]), avant[i]) << fichiers[i];

  std::ifstream ouvert(lanceur, std::ios::binary);
  std::ofstream(source_, std::ios::binary) << "#!/bin/sh\necho vartel neuf\n";
  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  EXPECT_EQ(contenu(lanceur), contenu(source_));
  EXPECT_EQ(identite_fichier(lanceur), identite_fichier(copie));
  EXPECT_NE(identite_fichier(copie), avant[1]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ouvert), {}), "#!/bin/sh\necho vartel\n");

  // An update writes its own version folder: the launcher keeps its file.
  ASSERT_TRUE(installer_version(racine_, "0.12.0", "mise a jour").ok());
  EXPECT_EQ(contenu(lanceur), contenu(source_));
  EXPECT_EQ(contenu(copie), contenu(source_));
  EXPECT_EQ(fs::hard_link_count(dossier_version(racine_, "0.12.0") / "vartel"), 1u);
}

// A pointer that cannot be read stops the installation with its error: rewriting it would
// lose the version to roll back to. Nothing is copied, the link stays as it was.
TEST_F(Installation, PointeurIllisibleArreteLInstallation) {
  fs::create_directories(racine_);
  std::ofstream(tmp_.chemin() / "ailleurs.json") << R"({"courante": "0.10.0", "precedente": "0.9.0"})";
  fs::create_symlink(tmp_.chemin() / "ailleurs.json", racine_ / kNomPointeur);
  auto installe = installer(racine_, source_, *bureau_);
  ASSERT_FALSE(installe.ok());
  EXPECT_EQ(installe.erreur().texte().rfind("flux JSON illisible : ", 0), 0u) << installe.erreur().texte();
  EXPECT_TRUE(fs::is_symlink(racine_ / kNomPointeur));
  EXPECT_FALSE(fs::exists(racine_ / "versions"));
  EXPECT_FALSE(fs::exists(racine_ / "vartel"));
  EXPECT_EQ(contenu(tmp_.chemin() / "ailleurs.json"), R"({"courante": "0.10.0", "precedente": "0.9.0"})");
}

TEST(LigneExec, GuillemetsEtEchappements) {
  using vartel::plateforme::xdg::ligne_exec;
  EXPECT_EQ(*ligne_exec("/a b/vartel", {"--lien"}, true), "\"/a b/vartel\" --lien %u");
  EXPECT_EQ(*ligne_exec("/opt/Vartel/vartel", {"--lien"}, true), "/opt/Vartel/vartel --lien %u");
  EXPECT_EQ(*ligne_exec("/opt/a%b", {}, false), "/opt/a%%b");
  EXPECT_EQ(*ligne_exec("/x/$\"`\\%", {"a;b", "100%"}, false), "\"/x/\\\\$\\\\\"\\\\`\\\\\\\\%%\" \"a;b\" 100%%");
  EXPECT_FALSE(ligne_exec("/x\n/vartel", {}, false).ok());
}

TEST_F(Installation, CopieInstalleeAuDemarrage) {
  using vartel::maj::DecisionCopie;
  EXPECT_EQ(decider_copie(racine_, source_).genre, DecisionCopie::Genre::Installer);
  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  const auto depuis_lanceur = decider_copie(racine_, racine_ / "vartel");
  EXPECT_EQ(depuis_lanceur.genre, DecisionCopie::Genre::Relancer);
  EXPECT_EQ(depuis_lanceur.programme, fs::canonical(dossier_version(racine_, "0.11.1") / "vartel"));
  EXPECT_EQ(decider_copie(racine_, dossier_version(racine_, "0.11.1") / "vartel").genre, DecisionCopie::Genre::Continuer);
  fs::remove(racine_ / kNomPointeur);
  EXPECT_EQ(decider_copie(racine_, racine_ / "vartel").genre, DecisionCopie::Genre::Continuer);
}

// A mimeapps.list kept elsewhere through a link (dotfiles) stays a link: the file it leads
// to gets our association, and the uninstall gives it back as it was.
TEST_F(Installation, MimeappsEnLienResteUnLien) {
  const fs::path dotfiles = tmp_.chemin() / "dotfiles";
  fs::create_directories(dotfiles);
  const std::string avant = "[Default Applications]\nx-scheme-handler/vartel=autre.desktop;\ntext/html=firefox.desktop\n";
  std::ofstream(dotfiles / "mimeapps.list") << avant;
  const fs::path liste = maison_ / ".config" / "mimeapps.list";
  fs::remove(liste);
  fs::create_symlink(dotfiles / "mimeapps.list", liste);

  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  ASSERT_TRUE(fs::is_symlink(liste));
  EXPECT_EQ(contenu(dotfiles / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/vartel=vartel-lien.desktop;autre.desktop;\ntext/html=firefox.desktop\n\n"
            "[Added Associations]\nx-scheme-handler/vartel=vartel-lien.desktop;\n");
  // A later start registers the same handler again: the other program's stays.
  ASSERT_TRUE(bureau_->poser_gestionnaire_liens(racine_ / "vartel", {"--lien"}).ok());
  EXPECT_NE(contenu(dotfiles / "mimeapps.list").find("vartel-lien.desktop;autre.desktop;"), std::string::npos);

  ASSERT_TRUE(bureau_->retirer_gestionnaire_liens().ok());
  ASSERT_TRUE(fs::is_symlink(liste));
  EXPECT_EQ(contenu(dotfiles / "mimeapps.list"), avant);
}

// The user's mimeapps.list may be a link (dotfiles): it is read through it, but what is not a
// regular file of a list's size is refused at once and left as it is.
TEST_F(Installation, MimeappsLuASaCibleRefuseSilNEstPasUnFichier) {
  vartel::essais::DossierTemporaire dehors;
  const fs::path liste = maison_ / ".config" / "mimeapps.list";
  const std::string valide = "[Default Applications]\ntext/html=navigateur.desktop\n";
  for (const auto& cas : vartel::essais::cas_fichiers_hostiles(valide, std::size_t{1} << 20, dehors.chemin())) {
    fs::remove_all(liste);
    cas.poser(liste);
    auto pose = bureau_->poser_gestionnaire_liens(racine_ / "vartel", {"--lien"});
    if (std::string_view(cas.nom) == "lien_hors_du_dossier") {
      ASSERT_TRUE(pose.ok()) << pose.erreur();
      EXPECT_NE(contenu(liste).find("text/html=navigateur.desktop"), std::string::npos);
      continue;
    }
    ASSERT_FALSE(pose.ok()) << cas.nom;
    EXPECT_EQ(pose.erreur().rfind("mimeapps.list illisible : ", 0), 0u) << cas.nom << " : " << pose.erreur();
    EXPECT_TRUE(fs::exists(fs::symlink_status(liste))) << cas.nom;
  }
}

// Without a desktop environment, xdg-open reads the handler's Exec line itself: the link
// must reach the program with its argument.
TEST_F(Installation, XdgOpenSansEnvironnementDeBureauLanceLeGestionnaire) {
  const fs::path recu = tmp_.chemin() / "recu.txt";
  std::ofstream(source_, std::ios::binary) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recu.string() << "'\n";
  fs::permissions(source_, fs::perms(0700));
  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  const auto xdg_open = vartel::plateforme::trouver_programme("xdg-open");
  ASSERT_TRUE(xdg_open);
  auto fin = vartel::plateforme::executer(*xdg_open, {"vartel://auth?code=abc123"},
                                          {{"XDG_CURRENT_DESKTOP", std::nullopt}, {"DISPLAY", ":0"}, {"BROWSER", "false"}});
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->code, 0) << fin->sortie << fin->erreurs;
  EXPECT_EQ(contenu(recu), "--lien\nvartel://auth?code=abc123\n");
}

// The pointer's lock file stays while another process holds it.
TEST_F(Installation, VerrouDuPointeurTenuReste) {
  ASSERT_TRUE(installer(racine_, source_, *bureau_).ok());
  ASSERT_TRUE(fs::exists(racine_ / kNomVerrouPointeur));
  auto aide = vartel::plateforme::ProcessusEnfant::lancer(vartel::essais::aide_verrou(),
                                                          {(racine_ / kNomVerrouPointeur).string()});
  ASSERT_TRUE(aide.ok());
  ASSERT_EQ(aide->lire_ligne(), "tenu");
  bool arret_demande = false;
  vartel::maj::ContexteDesinstallation contexte{bureau_.get(), std::nullopt, nullptr, [&] { arret_demande = true; }};
  std::ostringstream sortie;
  EXPECT_EQ(desinstaller(dossiers_, nullptr, contexte, sortie), 0);
  EXPECT_TRUE(arret_demande);
  EXPECT_EQ(vartel::essais::noms(racine_), std::set<std::string>{std::string(kNomVerrouPointeur)});
  aide->attendre();
  // Free again, it goes with the rest.
  EXPECT_EQ(desinstaller(dossiers_, nullptr, contexte, sortie), 0);
  EXPECT_FALSE(fs::exists(racine_));
}

// The launcher's rollback reaches the window of the copy it started, once; only version
// texts pass.
TEST(AnnonceDuRepli, DevientLEtatDeMiseAJourUneFois) {
  vartel::essais::Environnement env;
  (void)prendre_etat_maj();
  env.poser("VARTEL_REPLI_ANNONCE", "0.12.0 0.11.1");
  annoncer_repli();
  EXPECT_EQ(prendre_etat_maj(), "Vartel 0.12.0 n'a pas demarre : retour a la version 0.11.1.");
  EXPECT_EQ(std::getenv("VARTEL_REPLI_ANNONCE"), nullptr);
  annoncer_repli();
  EXPECT_EQ(prendre_etat_maj(), std::nullopt);
  env.poser("VARTEL_REPLI_ANNONCE", "0.12.0 texte libre");
  annoncer_repli();
  EXPECT_EQ(prendre_etat_maj(), std::nullopt);
}

// After a rollback whose given-up version was found hung with the instance lock and ended,
// the window of the copy that runs says both.
TEST(AnnonceDuRepli, ArretDeLInstanceBloqueeDitAvecLeRepli) {
  vartel::essais::Environnement env;
  (void)prendre_etat_maj();
  env.poser("VARTEL_REPLI_ANNONCE", "0.12.0 0.11.1");
  annoncer_repli();
  EXPECT_EQ(version_abandonnee(), "0.12.0");
  vartel::essais::DiagnosticsEcoutes erreurs;
  annoncer_arret_abandonnee("0.12.0");
  EXPECT_EQ(prendre_etat_maj(),
            "Vartel 0.12.0 n'a pas demarre : retour a la version 0.11.1. "
            "L'instance 0.12.0 qui ne repondait plus a ete arretee.");
  EXPECT_EQ(erreurs.str(), "mise a jour : l'instance 0.12.0 qui ne repondait plus a ete arretee.\n");
}
