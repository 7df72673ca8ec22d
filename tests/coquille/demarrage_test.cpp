// The normal start in this process: first view, and what start-up records for later calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fstream>

#include "demarrage/demarrage.h"
#include "vartel/compte/connexion.h"
#include "vartel/core/transport.h"
#include "vartel/essais/essais.h"
#include "vartel/maj/chemins.h"
#include "vartel/maj/pointeur.h"
#include "vartel/plateforme/test/dossiers_fixes.h"
#include "vartel/plateforme/test/lanceur_enregistreur.h"
#include "vartel/plateforme/test/verrou_memoire.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::essais::DossierTemporaire;

enum class Marqueur { absent, fichier, dossier, lien_casse };

struct CasVue {
  const char* nom;
  std::optional<Vue> demandee;
  Marqueur marqueur;
  std::optional<Vue> attendue;
};

class PremiereVue : public testing::TestWithParam<CasVue> {};

TEST_P(PremiereVue, AccueilTantQueLeMarqueurManque) {
  const auto& c = GetParam();
  DossierTemporaire d;
  fs::path marqueur = d.chemin() / "accueil-fait";
  switch (c.marqueur) {
    case Marqueur::absent: break;
    case Marqueur::fichier: std::ofstream(marqueur) << "1\n"; break;
    case Marqueur::dossier: fs::create_directory(marqueur); break;
    case Marqueur::lien_casse: fs::create_symlink(d.chemin() / "parti", marqueur); break;
  }
  EXPECT_EQ(premiere_vue(c.demandee, d.chemin()), c.attendue);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, PremiereVue,
    testing::Values(CasVue{"premier_lancement", std::nullopt, Marqueur::absent, Vue::accueil},
                    CasVue{"accueil_deja_fait", std::nullopt, Marqueur::fichier, std::nullopt},
                    CasVue{"marqueur_dossier_lisible", std::nullopt, Marqueur::dossier, std::nullopt},
                    CasVue{"marqueur_lien_casse", std::nullopt, Marqueur::lien_casse, Vue::accueil},
                    CasVue{"vue_demandee_sans_marqueur", Vue::journal, Marqueur::absent, Vue::journal},
                    CasVue{"vue_demandee_avec_marqueur", Vue::traduire, Marqueur::fichier, Vue::traduire}),
    [](const auto& info) { return std::string(info.param.nom); });

// The start runs in a fresh process of its own (the threadsafe style re-executes this test
// alone): what it prints is its own, whatever ran before.
TEST(Demarrage, NoteLaVersionDuProgrammePourLesRequetes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DossierTemporaire d;
        vartel::plateforme::DossiersFixes dossiers;
        dossiers.locales = d.chemin() / "local";
        dossiers.itinerants = d.chemin() / "config";
        vartel::plateforme::VerrouEnMemoire verrous;
        const int code = demarrage_normal(Vue::journal, dossiers, verrous);
        std::fprintf(stderr, "code %d, version %s\n", code, vartel::core::app_version().c_str());
        std::fflush(stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      // The session load may first say why the vault cannot be read.
      "^(jeton illisible dans le coffre : [^\n]*\n)?"
      "fenêtre indisponible : [^\n]*\n"
      "code 0, version 0\\.11\\.1\n$");
}

// Sign-in goes through the browser only when the vartel:// handler was really put in place;
// otherwise by short code, and start-up says why.
TEST(Demarrage, SchemaDitPoseSeulementQuandIlLEst) {
  const bool avant = vartel::compte::schema_pose();
  for (bool possible : {true, false}) {
    SCOPED_TRACE(possible);
    DossierTemporaire d;
    vartel::plateforme::DossiersFixes dossiers;
    dossiers.locales = d.chemin() / "local";
    dossiers.itinerants = d.chemin() / "config";
    // A file where the desktop entries' folder goes: the handler cannot be written, even by root.
    if (!possible) {
      fs::create_directories(d.chemin() / "local");
      std::ofstream(d.chemin() / "local" / "applications") << "x";
    }
    vartel::plateforme::VerrouEnMemoire verrous;
    OptionsDemarrage options{dossiers, verrous, nullptr, {}, false, {}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(demarrage_normal(Vue::journal, std::move(options)), 0);
    const std::string erreurs = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vartel::compte::schema_pose(), possible);
    EXPECT_EQ(erreurs.find("schema vartel:// non pose") != std::string::npos, !possible) << erreurs;
  }
  vartel::compte::poser_schema(avant);
}

TEST(Demarrage, RetireLesTemporairesDesSauvegardesInterrompues) {
  DossierTemporaire d;
  vartel::plateforme::DossiersFixes dossiers;
  dossiers.locales = d.chemin() / "local";
  dossiers.itinerants = d.chemin() / "config";
  fs::path donnees = d.chemin() / "local" / "brumelis" / "Vartel" / "data";
  fs::create_directories(donnees);
  // 999999999 is above any process id Linux hands out: that writer is gone.
  std::ofstream(donnees / "journal.json.999999999.tmp") << "[";
  std::ofstream(donnees / "reglages.json.999999999.4.tmp") << "{";
  std::string vivant = "journal.json." + std::to_string(::getppid()) + ".tmp";
  std::ofstream(donnees / vivant) << "[";
  vartel::plateforme::VerrouEnMemoire verrous;
  testing::internal::CaptureStderr();
  EXPECT_EQ(demarrage_normal(Vue::journal, dossiers, verrous), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(donnees / "journal.json.999999999.tmp"));
  EXPECT_FALSE(fs::exists(donnees / "reglages.json.999999999.4.tmp"));
  EXPECT_TRUE(fs::exists(donnees / vivant));
}

// This test program runs from outside the root: it installs itself, then hands over to the
// launcher with the same arguments; a launcher that cannot start leaves this copy running.
TEST(Demarrage, CopieHorsRacineSInstalleEtRelanceLeLanceur) {
  for (bool lancement_possible : {true, false}) {
    SCOPED_TRACE(lancement_possible);
    DossierTemporaire d;
    vartel::plateforme::DossiersFixes dossiers;
    dossiers.locales = d.chemin() / "local";
    dossiers.itinerants = d.chemin() / "config";
    dossiers.maison = d.chemin();
    const fs::path racine = *vartel::maj::racine_installation(dossiers);
    vartel::plateforme::VerrouEnMemoire verrous;
    vartel::plateforme::LanceurEnregistreur lanceur;
    if (!lancement_possible) lanceur.erreur = "refusé";
    OptionsDemarrage options{dossiers, verrous, &lanceur, {}, false, {"--journal"}};
    testing::internal::CaptureStderr();
    const int code = demarrage_normal(Vue::journal, std::move(options));
    const std::string erreurs = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::is_regular_file(vartel::maj::dossier_version(racine, vartel::core::app_version()) / "vartel"));
    EXPECT_TRUE(fs::is_regular_file(vartel::maj::chemin_lanceur(racine)));
    if (lancement_possible) {
      ASSERT_EQ(lanceur.lances.size(), 1u);
      EXPECT_EQ(lanceur.lances[0].first, vartel::maj::chemin_lanceur(racine));
      EXPECT_EQ(lanceur.lances[0].second, std::vector<std::string>{"--journal"});
      EXPECT_EQ(erreurs, "");
      EXPECT_FALSE(fs::exists(d.chemin() / "local" / "brumelis"));  // ended before the data folder
    } else {
      EXPECT_EQ(erreurs.rfind("relance impossible : refusé\n", 0), 0u) << erreurs;
      EXPECT_TRUE(fs::is_directory(d.chemin() / "local" / "brumelis" / "Vartel" / "data"));
    }
  }
}

}  // namespace
