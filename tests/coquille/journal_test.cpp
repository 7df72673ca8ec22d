/*
 * Checks the correction journal on disk: appending, merging, capping, locking and setting aside
 * what cannot be read. Tests put records or raw bytes at journal.json in a temporary folder,
 * append through ajouter_au_journal with a VerrouJournal, then read back. Two readers are
 * compared: charger_journal takes the lock object and gives entries, while charger_journal_phrases
 * takes the folder and also gives the sentence of each entry. Failures are observed through
 * returned messages, redirected diagnostics or captured stderr, so a redirection or capture has to
 * be in place before the append it watches.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "deux_ecrivains.h"
#include "donnees/journal_fichier.h"
#include "vartel/base/diagnostic.h"
#include "vartel/essais/aide_verrou.h"
#include "vartel/essais/diagnostics.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "donnees/journal_fichier.h"
#include "vartel/plateforme/processus.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::core::EntreePhrase;
using vartel::core::Explanation;
using vartel::core::JournalEntry;
using vartel::essais::DossierTemporaire;
using vartel::essais::contenu;

// The same i gives an equal record each time, so a test can compare a record read back with
// stockee(k) and know exactly which one survived. Dates rise with i, which makes stockee(0) the
// oldest.
EntreePhrase stockee(int i) {
  EntreePhrase e;
  e.entree = JournalEntry{100.0 + i, "fr", "Accord", "pourquoi", "avant" + std::to_string(i), "après", {}};
  e.phrase = "Phrase " + std::to_string(i) + ".";
  return e;
}

std::vector<EntreePhrase> stockees(int n) {
  std::vector<EntreePhrase> v;
  for (int i = 0; i < n; ++i) v.push_back(stockee(i));
  return v;
}

// The defaults make an explanation that gets recorded. An empty first or second string, or a rule
// such as "(( ))", would leave nothing to store.
Explanation explication(std::string avant, std::string regle = "Accord du participe") {
  return Explanation{std::move(avant), "corrigé", std::move(regle), "parce que", false};
}

class Journal : public testing::Test {
 protected:
  // Must stay declared before verrou, whose initializer calls dossier() and so reads d. Members
  // are destroyed in reverse order, so the lock object also goes before the folder it points into.
  DossierTemporaire d;
  fs::path dossier() const { return d.chemin() / "data"; }
  fs::path fichier() const { return dossier() / "journal.json"; }
  VerrouJournal verrou{dossier()};
  // Writes the bytes straight to the file, past the lock and the journal's own writer, so
  // malformed content can be planted. The temporary stream closes at the end of the statement, so
  // a reader called next sees the whole text.
  void poser(const std::string& texte) {
    fs::create_directories(dossier());
    std::ofstream(fichier(), std::ios::binary) << texte;
  }
};

TEST_F(Journal, PremiereCorrectionCreeLeDossierEtLeFichier) {
  std::vector<Explanation> retenues = {explication("fautte"), explication("erreurr")};
  ajouter_au_journal(verrou, retenues, "fr", "Une fautte ici. Une erreurr là.");
  auto lues = charger_journal_phrases(dossier());
  ASSERT_EQ(lues.size(), 2u);
  EXPECT_EQ(lues[0].entree.before, "fautte");
  EXPECT_EQ(lues[0].entree.language, "fr");
  // The text passed in holds two sentences; the record keeps just the one its mistake stands in.
  EXPECT_EQ(lues[0].phrase, "Une fautte ici.");
  EXPECT_EQ(lues[1].entree.before, "erreurr");
  EXPECT_GT(lues[0].entree.date, 0.0);
  EXPECT_EQ(fs::status(dossier()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(charger_journal(verrou).size(), 2u);
}

// 4998 stored plus 3 new make 5001, one over the cap of 5000, so stockee(0) goes. The others move
// down one place: index 4996 holds stockee(4997), and the new ones fill 4997 to 4999.
TEST_F(Journal, LesCinqMilleDerniersSontGardes) {
  poser(vartel::core::ecrire_journal(stockees(4998)));
  std::vector<Explanation> retenues = {explication("a1"), explication("a2"), explication("a3")};
  ajouter_au_journal(verrou, retenues, "fr", "a1 a2 a3");
  auto lues = charger_journal_phrases(dossier());
  ASSERT_EQ(lues.size(), 5000u);
  EXPECT_EQ(lues.front(), stockee(1));  // the oldest one is gone
  EXPECT_EQ(lues[4996], stockee(4997));
  EXPECT_EQ(lues[4997].entree.before, "a1");
  EXPECT_EQ(lues[4999].entree.before, "a3");
}

TEST_F(Journal, SansEnregistrementRienNEstTouche) {
  // Three explanations that give no record: nothing before, nothing after, and a rule with no
  // words in it. With no record to write, the append must not even create the folder.
  std::vector<Explanation> retenues = {explication(""), Explanation{"x", "", "Accord", "w", false},
                                       explication("mot", "(( ))")};
  ajouter_au_journal(verrou, retenues, "fr", "mot");
  EXPECT_FALSE(fs::exists(dossier()));
}

// A file size limit makes the write fail even for root; the old limit and signal come back.
class TailleFichierLimitee {
 public:
  explicit TailleFichierLimitee(rlim_t octets) {
    getrlimit(RLIMIT_FSIZE, &avant_);
    // Going over the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
    // the write return an error that the journal can report.
    signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit r = avant_;
    // Lowers the soft limit alone: an unprivileged process may raise it again up to the hard
    // limit, but could not restore a lowered hard limit.
    r.rlim_cur = octets;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~TailleFichierLimitee() {
    // The limit goes back before the signal handler, so no write can meet the small limit while
    // the signal is deadly again.
    setrlimit(RLIMIT_FSIZE, &avant_);
    ::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit avant_{};
  void (*signal_)(int) = nullptr;
};

TEST_F(Journal, EcritureRefuseeDite) {
  fs::create_directories(dossier());
  std::vector<std::string> dites;
  // The callback holds a reference to dites, so the previous sink has to be put back before dites
  // goes out of scope.
  auto avant = vartel::rediriger_diagnostics([&](std::string_view l) { dites.emplace_back(l); });
  {
    // The limit holds for the whole process, test output included, hence the inner block that ends
    // it before any expectation runs.
    const TailleFichierLimitee limite(8);
    ajouter_au_journal(verrou, std::vector<Explanation>{explication("fautte")}, "fr", "Une fautte ici.");
  }
  vartel::rediriger_diagnostics(std::move(avant));
  EXPECT_FALSE(fs::exists(fichier()));
  ASSERT_EQ(dites.size(), 1u);
  EXPECT_EQ(dites[0].rfind("journal : ", 0), 0u) << dites[0];
}

// The old form stores a record as an array of values by position, without a sentence. The append
// must merge it through the reader that accepts it, or "vieux" would be lost; it comes back as an
// object with an empty phrase.
TEST_F(Journal, AncienneFormeGardeeALaFusion) {
  const std::string ancien = R"([[10.5,"fr","Accord","w","vieux","neuf"]])";
  poser(ancien);
  EXPECT_TRUE(charger_journal_phrases(dossier()).empty());  // the sentence reader wants objects
  ASSERT_EQ(charger_journal(verrou).size(), 1u);
  std::vector<Explanation> retenues = {explication("nouveau")};
  ajouter_au_journal(verrou, retenues, "fr", "nouveau");
  auto lues = charger_journal_phrases(dossier());
  ASSERT_EQ(lues.size(), 2u);
  EXPECT_EQ(lues[0].entree.before, "vieux");
  EXPECT_EQ(lues[0].entree.date, 10.5);
  EXPECT_EQ(lues[0].phrase, "");
  EXPECT_EQ(lues[1].entree.before, "nouveau");
}

// nom becomes part of the test's name, so it is limited to letters, digits and underscores.
struct CasIlisible {
  const char* nom;
  std::string texte;
};

class JournalIllisible : public Journal, public testing::WithParamInterface<CasIlisible> {};

TEST_P(JournalIllisible, MisDeCoteJamaisRemplace) {
  poser(GetParam().texte);
  EXPECT_TRUE(charger_journal(verrou).empty());
  std::vector<Explanation> retenues = {explication("nouveau")};
  testing::internal::CaptureStderr();
  ajouter_au_journal(verrou, retenues, "fr", "nouveau");
  std::string dit = testing::internal::GetCapturedStderr();
  // The unreadable file is kept byte for byte under the new name, and the journal started in its
  // place holds the new record alone.
  EXPECT_EQ(contenu(dossier() / "journal.json.illisible"), GetParam().texte);
  EXPECT_EQ(dit.rfind("journal : journal.json illisible", 0), 0u) << dit;
  EXPECT_EQ(charger_journal_phrases(dossier()).size(), 1u);
}

// Each case breaks at a different level: JSON cut short, a record whose date is null, a byte that
// is not UTF-8, and sound JSON whose top level is an object instead of an array.
INSTANTIATE_TEST_SUITE_P(
    Cas, JournalIllisible,
    testing::Values(CasIlisible{"pas_du_json", "[{\"date\":1.0,"},
                    CasIlisible{"date_nulle", R"([{"date":null,"language":"fr","rule":"r","why":"","before":"b",)"
                                              R"("after":"a","severity":"major","phrase":""}])"},
                    CasIlisible{"utf8_invalide", "[\"\xff\"]"}, CasIlisible{"objet", "{}"}),
    [](const auto& info) { return std::string(info.param.nom); });

// Whatever is left at "journal.json" (a link to another user's journal among them): both
// readers see nothing at once, and the next correction keeps it aside, merges nothing of
// it and writes a journal of its own.
TEST_F(Journal, FichierHostileNiLuNiFusionneMaisMisDeCote) {
  const std::string valide = vartel::core::ecrire_journal(stockees(3));
  DossierTemporaire dehors;
  for (const auto& cas : vartel::essais::cas_fichiers_hostiles(valide, vartel::core::JOURNAL_OCTETS_MAX, dehors.chemin())) {
    // Starts each case from an empty folder; a journal.json.illisible left by the case before
    // would otherwise satisfy the check below.
    fs::remove_all(dossier());
    fs::create_directories(dossier());
    cas.poser(fichier());
    EXPECT_TRUE(charger_journal(verrou).empty()) << cas.nom;
    EXPECT_TRUE(charger_journal_phrases(dossier()).empty()) << cas.nom;
    std::vector<Explanation> retenues = {explication("fautte")};
    testing::internal::CaptureStderr();
    ajouter_au_journal(verrou, retenues, "fr", "Une fautte.");
    const std::string dit = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dit.rfind("journal : journal.json illisible, gardé sous ", 0), 0u) << cas.nom << " : " << dit;
    // symlink_status does not follow links, so a link set aside counts as present even when its
    // target does not exist.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dossier() / "journal.json.illisible"))) << cas.nom;
    auto lues = charger_journal_phrases(dossier());
    ASSERT_EQ(lues.size(), 1u) << cas.nom;
    EXPECT_EQ(lues[0].entree.before, "fautte");
  }
  // The journal outside the folder is unchanged after the whole loop: setting a link aside must
  // not move or rewrite what it points to.
  EXPECT_EQ(contenu(dehors.chemin() / "journal.json"), valide);
}

// The file stays within what its reader takes: the oldest records go first.
TEST(FusionJournal, LeFichierResteSousSaTailleMaximale) {
  // Three records of 12 MiB each, told apart by their letter: a and b are stored, c is new. Two
  // fit under the cap and three do not, so the merge drops a and returns b, c.
  std::vector<EntreePhrase> grosses(3, stockee(0));
  for (int i = 0; i < 3; ++i) grosses[static_cast<size_t>(i)].entree.why = std::string(12u << 20, char('a' + i));
  auto journal = vartel::core::fusionner_journal(std::vector<EntreePhrase>(grosses.begin(), grosses.begin() + 2),
                                                 std::span(grosses).subspan(2))
                     .entrees;
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].entree.why[0], 'b');
  EXPECT_EQ(journal[1].entree.why[0], 'c');
  EXPECT_LE(vartel::core::ecrire_journal(journal).size(), vartel::core::JOURNAL_OCTETS_MAX);
  // At its cap exactly the file keeps every record; one byte over, the oldest goes.
  for (const std::size_t exces : {std::size_t{0}, std::size_t{1}}) {
    std::vector<EntreePhrase> deux = {grosses[0], grosses[1]};
    const std::size_t sans = vartel::core::ecrire_journal(deux).size();
    // A plain ASCII letter takes one byte in the JSON, so this padding brings the file to the cap
    // plus exces exactly. The assertion that follows confirms it before the merge is judged.
    deux[1].entree.why += std::string(vartel::core::JOURNAL_OCTETS_MAX - sans + exces, 'b');
    ASSERT_EQ(vartel::core::ecrire_journal(deux).size(), vartel::core::JOURNAL_OCTETS_MAX + exces);
    auto fusion = vartel::core::fusionner_journal({deux[0]}, std::span(deux).subspan(1)).entrees;
    ASSERT_EQ(fusion.size(), exces == 0 ? 2u : 1u) << "plafond + " << exces;
    EXPECT_EQ(fusion.back().entree.why[0], 'b');
  }
}

// Both threads share one lock object, and reads are mixed in between the appends. A merge that
// read the file before the other thread's write and saved after it would drop a record. Counting
// distinct words as well as records rules out a duplicate hiding a loss: 2 times 40 gives 80 of
// each.
TEST_F(Journal, DeuxFilsQuiFusionnentNePerdentRien) {
  auto fil = [&](const std::string& prefixe) {
    for (int i = 0; i < 40; ++i) {
      std::vector<Explanation> retenues = {explication(prefixe + std::to_string(i))};
      ajouter_au_journal(verrou, retenues, "fr", "texte");
      charger_journal(verrou);
    }
  };
  std::thread a(fil, "a"), b(fil, "b");
  a.join();
  b.join();
  auto lues = charger_journal_phrases(dossier());
  ASSERT_EQ(lues.size(), 80u);
  std::set<std::string> avants;
  for (const auto& e : lues) avants.insert(e.entree.before);
  EXPECT_EQ(avants.size(), 80u);
}

TEST_F(Journal, DeuxProcessusQuiFusionnentNePerdentRien) {
  constexpr int kParProcessus = 100;
  deux_ecrivains("journal", dossier(), kParProcessus);
  auto lues = charger_journal_phrases(dossier());
  std::set<std::string> avants;
  for (const auto& e : lues) avants.insert(e.entree.before);
  EXPECT_EQ(lues.size(), 2u * kParProcessus);
  EXPECT_EQ(avants.size(), 2u * kParProcessus);
}

// Another process holding the journal's file lock: the append gives up after its wait,
// says so, and keeps the records for the next append, which writes them first.
TEST_F(Journal, VerrouTenuAilleursLesEntreesAttendentLAjoutSuivant) {
  std::vector<Explanation> premiere = {explication("fautte")};
  ajouter_au_journal(verrou, premiere, "fr", "Une fautte.");
  auto autre = vartel::plateforme::ProcessusEnfant::lancer(vartel::essais::aide_verrou(),
                                                           {(dossier() / "journal.verrou").string()});
  ASSERT_TRUE(autre.ok()) << autre.erreur();
  // Waits until the helper reports that it holds the lock; without this the first append could get
  // in before it.
  ASSERT_EQ(autre->lire_ligne(), "tenu");
  const std::string avant = contenu(fichier());
  for (const char* mot : {"erreurr", "encor"}) {
    std::vector<Explanation> retenues = {explication(mot)};
    const auto debut = std::chrono::steady_clock::now();
    auto dit = ajouter_au_journal(verrou, retenues, "fr", mot, std::chrono::milliseconds(200));
    // A wide margin over the 200 ms wait: it tells giving up from blocking without failing on a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));
    ASSERT_TRUE(dit);
    EXPECT_EQ(*dit, kJournalOccupe);
    EXPECT_EQ(contenu(fichier()), avant);
  }
  // Has to come before the next append, which can write only once the helper has let go of the
  // lock.
  autre->attendre();
  // An append with nothing new writes what waited, in its order.
  EXPECT_FALSE(ajouter_au_journal(verrou, {}, "fr", ""));
  auto lues = charger_journal_phrases(dossier());
  ASSERT_EQ(lues.size(), 3u);
  EXPECT_EQ(lues[1].entree.before, "erreurr");
  EXPECT_EQ(lues[1].phrase, "erreurr");
  EXPECT_EQ(lues[2].entree.before, "encor");
  // Records that waited are written once: a second empty append finds none left, and the count
  // stays at 3.
  EXPECT_FALSE(ajouter_au_journal(verrou, {}, "fr", ""));
  EXPECT_EQ(charger_journal_phrases(dossier()).size(), 3u);
}

// A correction too large for the file even alone is refused and said; the journal keeps
// every stored record.
TEST_F(Journal, CorrectionTropGrandeRefuseeSansViderLeJournal) {
  std::vector<Explanation> retenues = {explication("fautte")};
  ajouter_au_journal(verrou, retenues, "fr", "Une fautte.");
  const std::string avant = contenu(fichier());
  vartel::essais::DiagnosticsEcoutes pris;
  Explanation enorme = explication("xx");
  // The why text alone is as long as the whole file may be, so with the JSON around it the record
  // cannot fit even after dropping all the others.
  enorme.why.assign(vartel::core::JOURNAL_OCTETS_MAX, 'x');
  // No message is returned here, unlike for a busy lock: the refusal is told through the
  // diagnostics, so an empty result does not prove that the record was stored.
  EXPECT_FALSE(ajouter_au_journal(verrou, std::vector<Explanation>{enorme}, "fr", "Un xx."));
  EXPECT_EQ(contenu(fichier()), avant);
  EXPECT_NE(pris.str().find("ne tient pas dans le journal"), std::string::npos) << pris.str();
}

// Without a folder the append does nothing and the load returns an empty list; neither needs the
// caller to check first.
TEST(JournalSansDossier, RienNEstEcritNiLu) {
  VerrouJournal verrou(std::nullopt);
  std::vector<Explanation> retenues = {explication("x")};
  ajouter_au_journal(verrou, retenues, "fr", "x");
  EXPECT_TRUE(charger_journal(verrou).empty());
}

// Dates count seconds from 1 January 2001, which is 978307200 in Unix time. Instants from 1970 to
// 2001 are therefore negative, down to -978307200 at the Unix epoch, while one second before 1970
// gives 0.
TEST(DateJournal, SecondesDepuis2001EtZeroAvant1970) {
  using namespace std::chrono;
  const struct {
    system_clock::time_point instant;
    double attendu;
  } cas[] = {
      {system_clock::time_point{}, -978307200.0},
      {system_clock::time_point{seconds(978307200) + milliseconds(250)}, 0.25},
      {system_clock::time_point{seconds(978307200 + 86400)}, 86400.0},
      {system_clock::time_point{seconds(-1)}, 0.0},
  };
  for (const auto& c : cas) EXPECT_DOUBLE_EQ(date_journal(c.instant), c.attendu);
  EXPECT_GT(date_maintenant(), 7.0e8);  // after 2023
}

}  // namespace
