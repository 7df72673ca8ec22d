// The installed program as a user meets it once the first start from the build tree has
// installed it: one copy's bytes on disk; later launches that only hand their request over
// (from the build tree or the launcher, one at a time or several at once) neither copy the
// program again nor count a start; and a rollback whose given-up version hung holding the
// instance lock ends that instance and runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "bureau_complet.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::essais {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::test::attendre_que;
using plateforme::test::ProgrammeEssai;

// The live processes started from a file under `dossier`, by pid.
std::map<int, fs::path> processus_sous(const fs::path& dossier) {
  std::map<int, fs::path> trouves;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    const auto exe = fs::read_symlink(e.path() / "exe", ec);
    if (ec || exe.string().rfind(dossier.string() + "/", 0) != 0) continue;
    trouves[std::stoi(e.path().filename().string())] = exe;
  }
  return trouves;
}

std::string decrire(const std::map<int, fs::path>& processus) {
  std::string texte;
  for (const auto& [pid, exe] : processus) texte += std::to_string(pid) + " " + exe.string() + "\n";
  return texte.empty() ? "aucun\n" : texte;
}

// Gone, or a zombie its new parent has not reaped yet.
bool processus_fini(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string ligne;
  if (!std::getline(stat, ligne)) return true;
  const auto fin_nom = ligne.rfind(')');
  return fin_nom != std::string::npos && fin_nom + 2 < ligne.size() && ligne[fin_nom + 2] == 'Z';
}

std::string lire(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written as the program writes it: a whole file put in place by a rename.
void remplacer(const fs::path& f, const std::string& texte) {
  const fs::path temporaire = f.string() + ".essai";
  std::ofstream(temporaire, std::ios::binary) << texte;
  fs::rename(temporaire, f);
}

struct InstallationReelle : ::testing::Test {
  // Under the test runner's 120 s, whatever the waits of the test.
  vartel::plateforme::test::BudgetAttentes budget{100s};
  std::unique_ptr<BureauComplet> b;

  void SetUp() override {
    OptionsBureau o;
    o.depuis_construction = true;
    std::string erreur;
    b = BureauComplet::demarrer(VARTEL_EXECUTABLE, o, erreur);
    ASSERT_TRUE(b) << erreur;
    ASSERT_EQ(b->code_premier_lancement(), 0);
  }

  // The instances these tests start are not the desktop's: each one ends with the test.
  void TearDown() override {
    if (!b) return;
    for (const auto& [pid, exe] : processus_sous(b->home())) ::kill(pid, SIGKILL);
    attendre_que([&] { return processus_sous(b->home()).empty(); }, 5s);
  }

  fs::path lanceur() const { return b->racine() / "vartel"; }
  fs::path copie(const std::string& version) const { return b->racine() / "versions" / version / "vartel"; }
  nlohmann::json pointeur() const { return nlohmann::json::parse(lire(b->racine() / "actuelle.json"), nullptr, false); }
  unsigned essais() const {
    const auto p = pointeur();
    return p.is_object() ? p.value("essais_sans_accuse", 999u) : 999u;
  }
  void ecrire_pointeur(const nlohmann::json& p) const { remplacer(b->racine() / "actuelle.json", p.dump(2) + "\n"); }
  std::optional<long> detenteur(const fs::path& verrou) const { return plateforme::detenteur_verrou(verrou); }
  std::optional<long> instance() const { return detenteur(b->donnees() / "instance.verrou"); }

  // The process holding the instance lock, once it runs from `exe`.
  std::optional<int> attendre_instance(const fs::path& exe, std::chrono::milliseconds limite = 30s) const {
    std::optional<int> trouvee;
    attendre_que(
        [&] {
          const auto tenu = instance();
          const auto p = processus_sous(b->home());
          const auto it = tenu ? p.find(static_cast<int>(*tenu)) : p.end();
          if (it == p.end() || it->second != exe) return false;
          trouvee = it->first;
          return true;
        },
        limite);
    return trouvee;
  }

  // Ended as a session's logout ends it, and waited for.
  void quitter_instance() {
    for (const auto& [pid, exe] : processus_sous(b->home())) ::kill(pid, SIGTERM);
    ASSERT_TRUE(attendre_que([&] { return processus_sous(b->home()).empty() && !instance(); }, 15s))
        << "l'instance ne s'arrête pas :\n" << decrire(processus_sous(b->home())) << b->diagnostic();
  }
};

// The first start leaves one copy's bytes on disk, the launcher a second name of the
// versioned copy. Launches that only hand their request to the running instance leave every
// installed file and the start count as they were, and the instance's own executable is
// never replaced under it.
TEST_F(InstallationReelle, SecondsLancementsNiRecopieNiDemarrageCompte) {
  const fs::path racine = b->racine();
  EXPECT_EQ(identite_fichier(lanceur()), identite_fichier(copie("0.11.1")));
  EXPECT_EQ(fs::hard_link_count(copie("0.11.1")), 2u);
  // One copy and its few small files: less than a copy and a half.
  EXPECT_LT(octets_sur_disque(racine), fs::file_size(copie("0.11.1")) * 3 / 2) << "octets installés sous " << racine;
  const fs::path exe_instance = fs::path("/proc") / std::to_string(b->pid_instance()) / "exe";
  ASSERT_EQ(fs::read_symlink(exe_instance), copie("0.11.1"));

  // The pointer is read and written under its lock (the start counted, then given back); the
  // program's files are never written again.
  const std::vector<fs::path> fichiers = {lanceur(), copie("0.11.1"), racine / "Vartel.png",
                                          b->home() / "l" / "applications" / "vartel.desktop"};
  std::vector<IdentiteFichier> avant;
  for (const auto& f : fichiers) avant.push_back(identite_fichier(f));
  const auto inchange = [&] {
    for (std::size_t i = 0; i < fichiers.size(); ++i) EXPECT_EQ(identite_fichier(fichiers[i]), avant[i]) << fichiers[i];
    EXPECT_EQ(fs::read_symlink(exe_instance), copie("0.11.1"));
  };

  const struct {
    const char* nom;
    fs::path programme;
    std::vector<std::string> arguments;
  } lancements[] = {
      {"construction_journal", VARTEL_EXECUTABLE, {"--journal"}},
      {"construction_compte", VARTEL_EXECUTABLE, {"--compte"}},
      {"construction_sans_argument", VARTEL_EXECUTABLE, {}},
      {"lanceur_reglages", lanceur(), {"--reglages"}},
      {"lanceur_sans_argument", lanceur(), {}},
  };
  for (const auto& l : lancements) {
    SCOPED_TRACE(l.nom);
    // The instance confirms its own start after 30 s: the count may only go down.
    const unsigned n = essais();
    ASSERT_LE(n, 1u);
    EXPECT_EQ(b->lancement(l.programme, l.arguments), 0);
    EXPECT_LE(essais(), n) << "un lancement qui n'a fait que passer sa demande a compté un démarrage";
    inchange();
  }

  // Four launchers at once, while the instance runs.
  const unsigned n = essais();
  std::atomic<int> echecs{0};
  std::vector<std::thread> fils;
  for (int i = 0; i < 4; ++i)
    fils.emplace_back([&] {
      if (b->lancement(lanceur(), {"--journal"}) != 0) ++echecs;
    });
  for (auto& f : fils) f.join();
  EXPECT_EQ(echecs, 0);
  EXPECT_LE(essais(), n);
  inchange();
  EXPECT_EQ(processus_sous(b->home()).size(), 1u) << decrire(processus_sous(b->home()));
}

// No instance runs and four launchers start at once: one of the copies they start becomes
// the instance, the three others hand their request to it; one start is counted. The
// instance's start removes the unused download and version folder a kill left.
TEST_F(InstallationReelle, LanceursSimultanesSansInstanceComptentUneFois) {
  ASSERT_NO_FATAL_FAILURE(quitter_instance());
  auto p = pointeur();
  ASSERT_TRUE(p.is_object());
  p["essais_sans_accuse"] = 0;
  ecrire_pointeur(p);
  // What a kill between a verified download and the pointer leaves: the next start removes it.
  fs::create_directories(b->racine() / "telechargements");
  remplacer(b->racine() / "telechargements" / "vartel", "telecharge");
  fs::create_directories(copie("0.13.0").parent_path());
  fs::create_hard_link(copie("0.11.1"), copie("0.13.0"));

  std::vector<std::unique_ptr<ProgrammeEssai>> lanceurs;
  for (int i = 0; i < 4; ++i)
    lanceurs.push_back(ProgrammeEssai::lancer(b->commande(lanceur(), {}), b->dossier() / ("lanceur" + std::to_string(i))));
  const bool une_seule = attendre_que(
      [&] {
        for (auto& l : lanceurs)
          if (l->en_cours()) return false;
        const auto restants = processus_sous(b->home());
        return restants.size() == 1 && instance() == restants.begin()->first;
      },
      30s);
  ASSERT_TRUE(une_seule) << "attendu : une seule instance, les autres parties après leur remise ; en cours :\n"
                         << decrire(processus_sous(b->home()));
  EXPECT_EQ(processus_sous(b->home()).begin()->second, copie("0.11.1"));
  EXPECT_EQ(essais(), 1u) << pointeur().dump();
  EXPECT_TRUE(attendre_que(
      [&] { return fs::is_empty(b->racine() / "telechargements") && !fs::exists(copie("0.13.0").parent_path()); }, 10s))
      << "le téléchargement ou la version inutilisée sont restés";
}

// 0.12.0 hangs with the instance lock after two starts it never confirmed. The next launch
// rolls back to 0.11.1, whose copy ends the hung 0.12.0 instead of handing its request to
// it, runs, and says so.
TEST_F(InstallationReelle, RepliArreteLInstanceBloqueeDeLaVersionAbandonnee) {
  ASSERT_NO_FATAL_FAILURE(quitter_instance());
  // An update installed 0.12.0: here the same program under another version folder.
  fs::create_directories(copie("0.12.0").parent_path());
  fs::create_hard_link(copie("0.11.1"), copie("0.12.0"));
  ecrire_pointeur({{"courante", "0.12.0"}, {"precedente", "0.11.1"}, {"essais_sans_accuse", 0},
                   {"bloquees", nlohmann::json::array()}});
  auto premier = ProgrammeEssai::lancer(b->commande(lanceur(), {}), b->dossier() / "premier");
  const auto bloquee = attendre_instance(copie("0.12.0"));
  ASSERT_TRUE(bloquee) << "pas d'instance 0.12.0 :\n" << decrire(processus_sous(b->home())) << lire(b->dossier() / "premier");

  // Stopped as a hung process would be, outside the pointer's lock (the next launch needs it).
  bool suspendue = false;
  for (int essai = 0; essai < 20 && !suspendue; ++essai) {
    ASSERT_EQ(::kill(*bloquee, SIGSTOP), 0);
    if (detenteur(b->racine() / "actuelle.verrou") != *bloquee) {
      suspendue = true;
    } else {
      ::kill(*bloquee, SIGCONT);
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(suspendue) << "l'instance 0.12.0 garde le verrou du pointeur";
  auto p = pointeur();
  p["essais_sans_accuse"] = 2;
  ecrire_pointeur(p);

  const fs::path sortie = b->dossier() / "repli";
  auto repli = ProgrammeEssai::lancer(b->commande(lanceur(), {"--journal"}), sortie);
  const auto relevee = attendre_instance(copie("0.11.1"));
  ASSERT_TRUE(relevee) << "la version 0.11.1 ne tourne pas après le repli :\n"
                       << decrire(processus_sous(b->home())) << lire(sortie);
  EXPECT_TRUE(attendre_que([&] { return processus_fini(*bloquee); }, 5s)) << "l'instance bloquée tourne encore";
  EXPECT_EQ(pointeur()["courante"], "0.11.1");
  EXPECT_EQ(pointeur()["bloquees"], nlohmann::json::array({"0.12.0"}));

  const std::string dit = lire(sortie);
  EXPECT_NE(dit.find("Vartel 0.12.0 n'a pas demarre : retour a la version 0.11.1."), std::string::npos) << dit;
  EXPECT_NE(dit.find("l'instance 0.12.0 qui ne repondait plus a ete arretee."), std::string::npos) << dit;
}

}  // namespace
}  // namespace vartel::essais
