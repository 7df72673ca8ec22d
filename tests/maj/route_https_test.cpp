// The update road end to end over https on 127.0.0.1: the stand-in feed serves with a
// certificate made for this run and trusted by this test's client alone; its builds are
// signed with test keys. The real program then starts them through its launcher.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "cles_essai.h"
#include "vartel/essais/essais.h"
#include "vartel/maj/chemins.h"
#include "vartel/maj/pointeur.h"
#include "vartel/maj/telechargement.h"
#include "vartel/maj/verification.h"
#include "vartel/plateforme/processus.h"
#include "vartel/test/serveur_flux.h"

namespace fs = std::filesystem;
using namespace vartel::maj;
using namespace std::chrono_literals;
using vartel::essais::contenu;

namespace {

// The pid of a process that has ended: what a writer killed mid-save leaves in its names.
long pid_mort() {
  const pid_t pid = ::fork();
  // The child leaves through _exit so that it neither runs the test program's exit handlers nor
  // flushes its copied buffers.
  if (pid == 0) ::_exit(0);
  int etat = 0;
  ::waitpid(pid, &etat, 0);
  // The child has been waited for by now. Until then it would remain as a zombie and its pid would
  // still name an existing process.
  return static_cast<long>(pid);
}

// Polls every 50 ms until the condition holds or the limit passes. The condition is tested before
// the deadline, so it runs at least once. It is needed because a launched program may still be
// working after the launcher has returned.
template <class F>
bool attendre_que(F condition, std::chrono::milliseconds limite = 20s) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Gives each test its own folder, certificate, server, keys and home. A test publishes a build,
// then either runs the update check in this process through contexte_ or starts the real program
// with demarrer; both act on the same root, whose pointer is read back.
class RouteHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so a
    // later test in the same process must accept 1.
    ASSERT_GE(sodium_init(), 0);
    // The certificate is made while the members are constructed, where a fatal assertion cannot be
    // used, so its result is checked here.
    ASSERT_TRUE(certificat_.pret) << "openssl n'a pas fait le certificat";
    // The feed address is built from this base, the platform and the channel: /download/flux,
    // linux-x64 and stable give kCheminFlux. Both key places hold the same test key.
    contexte_.configuration = {serveur_.url_base() + "/download/flux", {cles_.texte(), cles_.texte()}, "linux-x64"};
    contexte_.client = client_maj_http(certificat_.certificat);
  }

  // Serves a feed entry and the build it points to. Size, digest and signature are computed from
  // the very bytes served, so a later refusal comes from what the test changes afterwards.
  void publier(const std::string& version, const std::string& build) {
    const std::string url = serveur_.url_base() + "/artefacts/" + version + "/vartel";
    serveur_.servir(kCheminFlux, vartel::test::reponse_flux(200, R"({"version": ")" + version + R"(", "url": ")" + url +
                                                                      R"(", "taille": )" + std::to_string(build.size()) +
                                                                      R"(, "sha256": ")" + empreinte_sha256(build) +
                                                                      R"(", "signature": ")" + cles_.signer(build) +
                                                                      R"(", "publie_le": "2026-12-01"})"));
    serveur_.servir("/artefacts/" + version + "/vartel", vartel::test::reponse_flux(200, build));
  }

  // A user of their own, without a display: the program's window never opens.
  vartel::plateforme::Environnement environnement() const {
    return {{"HOME", maison_.string()},
            {"XDG_DATA_HOME", (maison_ / "local").string()},
            {"XDG_CONFIG_HOME", (maison_ / "config").string()},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
  }
  // Waits for the program to end. If it could not be run, the test is marked as failed and an
  // empty result is returned, so callers can still read its fields.
  vartel::plateforme::ProcessusEnfant::Fin demarrer(const fs::path& programme) {
    auto fin = vartel::plateforme::executer(programme, {}, environnement());
    EXPECT_TRUE(fin.ok());
    return fin.ok() ? *fin : vartel::plateforme::ProcessusEnfant::Fin{};
  }
  // A missing or unreadable pointer becomes an empty one, which lets a test poll for a version
  // before the file exists.
  Pointeur pointeur() const {
    auto p = lire_pointeur(racine_);
    return p.ok() && *p ? **p : Pointeur{};
  }

  static constexpr const char* kCheminFlux = "/download/flux/linux-x64/stable.json";
  // Members are built in this order and destroyed in reverse: the certificate needs the folder and
  // the server holds a pointer to the certificate, so neither may be declared later than its user.
  vartel::essais::DossierTemporaire dossier_;
  vartel::test::CertificatEssai certificat_{dossier_.chemin()};
  vartel::test::ServeurFlux serveur_{&certificat_};
  Cles cles_;
  ContexteMaj contexte_;
  fs::path maison_ = dossier_.chemin() / "maison";
  // Must match XDG_DATA_HOME in environnement(), so that the started program and the in-process
  // update check share one root.
  fs::path racine_ = maison_ / "local" / "Vartel";
};

}  // namespace

TEST_F(RouteHttps, ReponsesDErreurRembourreesEchouentEtCertificatInconnuRefuse) {
  fs::create_directories(racine_);
  std::ofstream(racine_ / "vartel") << "lanceur";
  ASSERT_TRUE(installer_version(racine_, "0.11.1", "ancienne").ok());
  const std::string build = "#!/bin/sh\nexit 0\n";
  publier("0.12.0", build);
  // Two MiB of padding: the message must still name the HTTP status rather than complain about the
  // size or form of the body.
  const std::string rembourrage(2 * 1024 * 1024, 'x');
  const struct {
    const char* nom;
    const char* chemin;
    int statut;
    std::string corps;
    std::string erreur;
  } cas[] = {
      {"flux_404_rembourre", kCheminFlux, 404, rembourrage, "flux injoignable : statut HTTP 404"},
      {"flux_401_une_longue_ligne", kCheminFlux, 401, rembourrage + "\n", "flux injoignable : statut HTTP 401"},
      {"flux_503_court", kCheminFlux, 503, "panne", "flux injoignable : statut HTTP 503"},
      {"build_404_rembourre", "/artefacts/0.12.0/vartel", 404, rembourrage,
       "téléchargement refusé : statut HTTP 404"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Publishing again undoes the previous row's error answer. The last row depends on it: its
    // feed must be valid for the download to be reached at all.
    publier("0.12.0", build);
    serveur_.servir(c.chemin, vartel::test::reponse_flux(c.statut, c.corps));
    auto r = verifier_maj(racine_, "stable", contexte_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), c.erreur);
    // A refused update leaves the current version in place and no folder for the new one.
    EXPECT_EQ(pointeur().courante, "0.11.1");
    EXPECT_FALSE(fs::exists(dossier_version(racine_, "0.12.0")));
  }
  // The certificate is trusted by the client that was told of it, never by the system's store.
  publier("0.12.0", build);
  contexte_.client = client_maj_http();
  auto r = verifier_maj(racine_, "stable", contexte_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "flux injoignable : transport HTTP en échec : certificat du serveur refusé");
  contexte_.client = client_maj_http(certificat_.certificat);
  // A feed that sends to itself: its cause is said, in French.
  serveur_.servir(kCheminFlux, vartel::test::reponse_flux(302, "", serveur_.url_base() + kCheminFlux));
  r = verifier_maj(racine_, "stable", contexte_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "flux injoignable : transport HTTP en échec : trop de redirections");
  // With the feed restored and the certificate known again, the same root accepts the update, so
  // the earlier failures left nothing that blocks it.
  publier("0.12.0", build);
  r = verifier_maj(racine_, "stable", contexte_);
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(*r, IssueMaj(issue_maj::Installee{"0.12.0"}));
}

// Each row replaces one folder under the root with a link to an outside folder. The update must
// stop with an error, write nothing through the link and leave the link itself in place.
TEST_F(RouteHttps, LiensSousLaRacineRefuses) {
  const fs::path dehors = dossier_.chemin() / "dehors";
  const struct {
    const char* nom;
    const char* lien;  // under the root, to `dehors`
  } cas[] = {{"versions", "versions"}, {"dossier_de_version", "versions/0.12.0"}, {"donnees", "donnees"},
             {"telechargements", "telechargements"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Both folders are cleared for each row. remove_all deletes a link itself, not its target, so
    // the outside folder has to be emptied separately.
    fs::remove_all(racine_);
    fs::remove_all(dehors);
    fs::create_directories(dehors);
    fs::create_directories(racine_);
    std::ofstream(racine_ / "vartel") << "lanceur";
    ASSERT_TRUE(installer_version(racine_, "0.11.1", "ancienne").ok());
    fs::create_directories((racine_ / c.lien).parent_path());
    // A link cannot take a name already in use. For the "versions" row this removes the real
    // folder made by installing 0.11.1; for a name that does not exist it does nothing.
    fs::remove_all(racine_ / c.lien);
    fs::create_directory_symlink(dehors, racine_ / c.lien);
    publier("0.12.0", "#!/bin/sh\nexit 0\n");
    auto r = verifier_maj(racine_, "stable", contexte_);
    ASSERT_FALSE(r.ok());
    // Only the fixed part of the message is searched for, so the same check serves all rows.
    EXPECT_NE(r.erreur().find("n'est pas un dossier de Vartel"), std::string::npos) << r.erreur();
    EXPECT_TRUE(vartel::essais::noms(dehors).empty());
    EXPECT_TRUE(fs::is_symlink(racine_ / c.lien));
  }
}

// A version that dies at once (exit 1), one that crashes, and one that cannot even be
// started: each start through the launcher counts, and the third start runs the previous
// version again.
struct CasBuild {
  const char* nom;
  const char* fin;  // how the build ends, after noting that it ran
  // When false, the execute permission is taken away after the installation, so the launcher
  // cannot start the build.
  bool executable;
};

class BuildCasse : public RouteHttps, public ::testing::WithParamInterface<CasBuild> {};

TEST_P(BuildCasse, RetourALaVersionPrecedenteApresDeuxDemarrages) {
  // The first start from the build tree installs and hands over to the launcher.
  demarrer(VARTEL_EXECUTABLE);
  // The installation may finish after the first program has returned, hence the wait. It also
  // fixes the version to come back to, 0.11.1.
  ASSERT_TRUE(attendre_que([&] { return pointeur().courante == "0.11.1"; }));
  ASSERT_TRUE(fs::exists(racine_ / "vartel"));

  // Each run of the build appends one line to this file, so its line count is the number of times
  // the build really ran.
  const fs::path marque = maison_ / "demarrages-0.12.0";
  const std::string build = "#!/bin/sh\necho \"$0\" >> '" + marque.string() + "'\n" + GetParam().fin + "\n";
  publier("0.12.0", build);
  auto installe = verifier_maj(racine_, "stable", contexte_);
  ASSERT_TRUE(installe.ok()) << installe.erreur();
  ASSERT_EQ(pointeur().courante, "0.12.0");
  // Done after the update, because the installation itself makes the file executable.
  if (!GetParam().executable) fs::permissions(dossier_version(racine_, "0.12.0") / "vartel", fs::perms(0600));

  // What killed writers left behind, in every folder the program writes.
  const std::string fin = "." + std::to_string(pid_mort()) + ".tmp";
  const fs::path donnees_appli = maison_ / "local" / "brumelis" / "Vartel" / "data";
  fs::create_directories(racine_ / "telechargements");
  fs::create_directories(donnees_appli);
  // The last entry has to stay the one in the application's data folder: the launcher's starts are
  // expected to clear the others, while this one goes only when 0.11.1 runs again. The checks
  // below rely on that position.
  const std::vector<fs::path> restes = {racine_ / ("actuelle.json" + fin), racine_ / ("vartel" + fin),
                                        dossier_version(racine_, "0.12.0") / ("vartel" + fin),
                                        racine_ / "telechargements" / ("vartel" + fin),
                                        racine_ / "donnees" / ("appareil.txt" + fin), donnees_appli / ("reglages.json" + fin)};
  for (const auto& r : restes) std::ofstream(r) << "coupé";

  const auto lignes = [&] {
    const std::string t = contenu(marque);
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
  };
  // The count must read 1, then 2, whether the build exits, crashes or cannot be started, and the
  // launcher itself still returns 0.
  for (int demarrage = 1; demarrage <= 2; ++demarrage) {
    SCOPED_TRACE(demarrage);
    const auto fin_lanceur = demarrer(racine_ / "vartel");
    EXPECT_EQ(fin_lanceur.code, 0) << fin_lanceur.erreurs;
    EXPECT_EQ(pointeur().essais_sans_accuse, static_cast<uint32_t>(demarrage));
    EXPECT_EQ(pointeur().courante, "0.12.0");
    if (GetParam().executable) {
      // The build may write its line after the launcher has returned, so the line is awaited
      // rather than read once.
      EXPECT_TRUE(attendre_que([&] { return lignes() == demarrage; })) << lignes();
    } else {
      EXPECT_NE(fin_lanceur.erreurs.find("relance impossible : "), std::string::npos) << fin_lanceur.erreurs;
    }
  }
  // Stops before the last entry, which is awaited at the end of the test.
  for (size_t i = 0; i + 1 < restes.size(); ++i) EXPECT_FALSE(fs::exists(restes[i])) << restes[i];

  // The count is already 2, so this start falls back instead of trying 0.12.0 again, and says so
  // on the error output.
  const auto troisieme = demarrer(racine_ / "vartel");
  EXPECT_NE(troisieme.erreurs.find("Vartel 0.12.0 n'a pas demarre : retour a la version 0.11.1."), std::string::npos)
      << troisieme.erreurs;
  const Pointeur p = pointeur();
  EXPECT_EQ(p.courante, "0.11.1");
  EXPECT_EQ(p.bloquees, std::vector<std::string>{"0.12.0"});
  // Still two runs, or none for the build that cannot start: the third start did not launch
  // 0.12.0.
  EXPECT_EQ(lignes(), GetParam().executable ? 2 : 0);
  // 0.11.1 ran again: its start swept the data folder.
  EXPECT_TRUE(attendre_que([&] { return !fs::exists(restes.back()); }));
  // The given-up version is never taken again.
  auto encore = verifier_maj(racine_, "stable", contexte_);
  ASSERT_TRUE(encore.ok()) << encore.erreur();
  // The feed still offers 0.12.0, but a blocked version counts as nothing new rather than as an
  // error.
  EXPECT_EQ(*encore, IssueMaj(issue_maj::AJour{}));
}

// In the second case $$ is the script's own pid, so the shell kills itself with a segmentation
// fault signal. In the third the ending does not matter, as the script never runs. Case names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cas, BuildCasse,
                         ::testing::Values(CasBuild{"sort_en_echec", "exit 1", true},
                                           CasBuild{"plante", "kill -SEGV $$", true},
                                           CasBuild{"ne_demarre_pas", "exit 0", false}),
                         [](const auto& info) { return std::string(info.param.nom); });
