/*
 * Checks how a new launch reaches a running instance: through request and link files left in a
 * data folder, and through the lock that shows an instance is there. A request is put in place by
 * a rename, claimed under a name that carries the reader's process number, then delivered trimmed,
 * dropped when blank, or set aside as `.illisible`. The watcher tests run the polling on a thread
 * fed by a channel, and must destroy the receiver before they join that thread. Lock tests that
 * involve another process need the system's locks; the others use locks in memory.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "instance/instance.h"
#include "vartel/compte/connexion.h"
#include "vartel/essais/aide_verrou.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/verrou_fichier.h"
#include "vartel/plateforme/test/dossiers_fixes.h"
#include "vartel/plateforme/test/verrou_memoire.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel;
using namespace vartel::coquille;
using namespace std::chrono_literals;
using vartel::essais::DossierTemporaire;
using vartel::essais::contenu;
using vartel::essais::noms;

TEST(DeposerDemande, EcritExactementLeTexteParUnRenommage) {
  DossierTemporaire d;
  ASSERT_TRUE(deposer_demande(d.chemin(), "traduire").ok());
  ASSERT_TRUE(deposer_demande(d.chemin(), "journal").ok());  // replaces the waiting one
  EXPECT_EQ(contenu(d.chemin() / "demande-entrante"), "journal");
  // One name in the folder means that neither deposit left a temporary file behind.
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"demande-entrante"});
}

TEST(DeposerDemande, EchecNommeLaCause) {
  DossierTemporaire d;
  // A directory that is not empty cannot be replaced by renaming a file onto it, which forces the
  // deposit to fail.
  fs::create_directories(d.chemin() / "demande-entrante" / "plein");
  auto r = deposer_demande(d.chemin(), "ouvrir");
  ASSERT_FALSE(r.ok());
  // `rfind` with position 0 only tests the prefix; the rest of the message is the system's cause
  // and may vary.
  EXPECT_EQ(r.erreur().rfind("demande non deposee : ", 0), 0u);
}

// `livre` is empty when nothing must be delivered, and `mis_de_cote` tells whether the file must
// survive under the `.illisible` name. `contenu` is a C string, so a row cannot hold a zero byte.
struct CasDemande {
  const char* nom;
  const char* contenu;
  std::optional<std::string> livre;
  bool mis_de_cote;
};

class PrendreDemande : public testing::TestWithParam<CasDemande> {};

// Whatever the content, the request's name must be free afterwards. A file set aside keeps its
// bytes unchanged, and the final count shows that no claim file remains.
TEST_P(PrendreDemande, LitSupprimeEtRogne) {
  const auto& c = GetParam();
  DossierTemporaire d;
  std::ofstream(d.chemin() / "demande-entrante", std::ios::binary) << c.contenu;
  EXPECT_EQ(prendre_demande(d.chemin()), c.livre);
  EXPECT_FALSE(fs::exists(d.chemin() / "demande-entrante"));
  EXPECT_EQ(fs::exists(d.chemin() / "demande-entrante.illisible"), c.mis_de_cote);
  if (c.mis_de_cote) {
    EXPECT_EQ(contenu(d.chemin() / "demande-entrante.illisible"), c.contenu);
  }
  EXPECT_EQ(noms(d.chemin()).size(), c.mis_de_cote ? 1u : 0u);
}

// Blank and empty requests vanish without a trace, while the byte 0xff, which cannot occur in
// UTF-8, gets the file set aside. The escape ends at the "n" after it; a hexadecimal digit there
// would become part of it.
INSTANTIATE_TEST_SUITE_P(Cas, PrendreDemande,
                         testing::Values(CasDemande{"nom_rogne", "  journal\n", "journal", false},
                                         CasDemande{"blancs_seuls", " \n\t ", std::nullopt, false},
                                         CasDemande{"vide", "", std::nullopt, false},
                                         CasDemande{"pas_utf8", "jour\xffnal", std::nullopt, true}),
                         [](const auto& info) { return std::string(info.param.nom); });

// What others may leave at the request's name or at the claim name: none blocks the
// watcher or is delivered, each is set aside, and the next request still arrives.
enum class Piege { lien_dev_zero, fifo, lien_fichier, trop_grand, dossier_a_la_prise };

struct CasPiege {
  const char* nom;
  Piege piege;
};

class PrendreDemandePiegee : public testing::TestWithParam<CasPiege> {};

TEST_P(PrendreDemandePiegee, NiBloqueNiLivreEtLaSuivanteArrive) {
  DossierTemporaire d;
  fs::path demande = d.chemin() / "demande-entrante";
  // The linked file holds a valid request word, so a reader that followed the link would deliver
  // "journal" and fail the first check below.
  std::ofstream(d.chemin() / "secret") << "journal";
  // Reading /dev/zero would never end, and opening a fifo waits for a writer, so the reader must
  // look at what the entry is before it reads. The oversized file is 5007 bytes that would trim
  // down to a valid "journal": its size has to be judged before trimming.
  switch (GetParam().piege) {
    case Piege::lien_dev_zero: fs::create_symlink("/dev/zero", demande); break;
    case Piege::fifo: ASSERT_EQ(::mkfifo(demande.c_str(), 0600), 0); break;
    case Piege::lien_fichier: fs::create_symlink(d.chemin() / "secret", demande); break;
    case Piege::trop_grand: std::ofstream(demande) << "journal" << std::string(5000, ' '); break;
    case Piege::dossier_a_la_prise:
      // No request is waiting in this case. The obstacle sits at the very name this process claims
      // under, and its child directory keeps a simple removal from clearing it.
      fs::create_directories(d.chemin() / ("demande-entrante." + std::to_string(::getpid()) + ".lue") / "plein");
      break;
  }
  EXPECT_EQ(prendre_demande(d.chemin()), std::nullopt);
  // `symlink_status` looks at the entry itself; a plain `exists` would follow a link and answer
  // for its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(demande)));
  EXPECT_TRUE(fs::exists(fs::symlink_status(d.chemin() / "demande-entrante.illisible")));
  EXPECT_EQ(contenu(d.chemin() / "secret"), "journal");
  // A full round after the trap shows that both the request name and the claim name are usable
  // again.
  ASSERT_TRUE(deposer_demande(d.chemin(), "traduire").ok());
  EXPECT_EQ(prendre_demande(d.chemin()), "traduire");
  EXPECT_EQ(noms(d.chemin()), (std::set<std::string>{"secret", "demande-entrante.illisible"}));
}

INSTANTIATE_TEST_SUITE_P(Cas, PrendreDemandePiegee,
                         testing::Values(CasPiege{"lien_dev_zero", Piege::lien_dev_zero}, CasPiege{"fifo", Piege::fifo},
                                         CasPiege{"lien_fichier", Piege::lien_fichier},
                                         CasPiege{"trop_grand", Piege::trop_grand},
                                         CasPiege{"dossier_a_la_prise", Piege::dossier_a_la_prise}),
                         [](const auto& info) { return std::string(info.param.nom); });

// The two claim files carry other process numbers, as if their readers had ended before
// delivering. The valid one is delivered, trimmed, before any new request, and the link to
// /dev/zero is set aside instead of being read.
TEST(SurveillerDemandes, LivreDAbordLesDemandesPrisesParUneInstanceDisparue) {
  DossierTemporaire d;
  std::ofstream(d.chemin() / "demande-entrante.12345.lue") << " journal\n";
  fs::create_symlink("/dev/zero", d.chemin() / "demande-entrante.777.lue");
  auto [envoi, reception] = canal<std::string>();
  std::thread veilleur(surveiller_demandes, d.chemin(), std::move(envoi), 5ms);
  auto recu = reception.recevoir_pendant(5s);
  ASSERT_TRUE(recu.ok());
  EXPECT_EQ(*recu, "journal");
  ASSERT_TRUE(deposer_demande(d.chemin(), "ouvrir").ok());
  recu = reception.recevoir_pendant(5s);
  ASSERT_TRUE(recu.ok());
  EXPECT_EQ(*recu, "ouvrir");
  { auto fin = std::move(reception); }
  // The block above destroys the receiver, which is what ends the watcher; with the receiver still
  // alive, this join would wait forever.
  veilleur.join();
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"demande-entrante.illisible"});
}

TEST(PrendreDemande, RienSansFichier) {
  DossierTemporaire d;
  EXPECT_EQ(prendre_demande(d.chemin()), std::nullopt);
}

TEST(SurveillerDemandes, LivreCeQuIlLitDansLOrdreEtFinitAvecLaFenetre) {
  DossierTemporaire d;
  auto [envoi, reception] = canal<std::string>();
  std::thread veilleur(surveiller_demandes, d.chemin(), std::move(envoi), 5ms);
  const std::vector<std::string> demandes = {"ouvrir", "traduire", "journal", "reglages"};
  // Each request is received before the next is deposited, so none is replaced under the single
  // file name and all four must arrive.
  for (const auto& demande : demandes) {
    ASSERT_TRUE(deposer_demande(d.chemin(), "  " + demande + "\n").ok());
    auto recu = reception.recevoir_pendant(5s);
    ASSERT_TRUE(recu.ok());
    EXPECT_EQ(*recu, demande);
  }
  { auto fenetre_fermee = std::move(reception); }
  veilleur.join();  // ends by itself once the receiver is gone
  EXPECT_TRUE(fs::is_empty(d.chemin()));
}

TEST(SurveillerDemandes, LaDerniereDemandeNEstJamaisPerdue) {
  // A writer racing the watcher: requests may replace each other before a poll, but the one
  // written last always arrives, and they arrive in writing order.
  DossierTemporaire d;
  auto [envoi, reception] = canal<std::string>();
  // With no wait between polls, the watcher meets the writer at as many different moments as
  // possible.
  std::thread veilleur(surveiller_demandes, d.chemin(), std::move(envoi), 0ms);
  constexpr int kDemandes = 300;
  for (int i = 0; i < kDemandes; ++i) {
    ASSERT_TRUE(deposer_demande(d.chemin(), std::to_string(i)).ok());
    // A short pause at every seventh deposit lets some requests through, so that the run mixes
    // delivered and replaced ones.
    if (i % 7 == 0) std::this_thread::sleep_for(100us);
  }
  int dernier = -1;
  // Gaps are allowed but going back is not: 0, 6, 13 and so on up to 299 is a valid run. If 299
  // were lost, the 5 s wait would end the test instead of leaving it in this loop.
  while (dernier != kDemandes - 1) {
    auto recu = reception.recevoir_pendant(5s);
    ASSERT_TRUE(recu.ok()) << "dernière demande reçue : " << dernier;
    int n = std::stoi(*recu);
    EXPECT_GT(n, dernier);
    dernier = n;
  }
  { auto fin = std::move(reception); }
  veilleur.join();
}

// `premier` stays in scope, so the second attempt finds the lock taken. A lock file that cannot be
// read is a third outcome, distinct from a busy one: the instance goes on without a lock and says
// so on stderr.
TEST(VerrouInstance, IssuesDuVerrou) {
  DossierTemporaire d;
  vartel::plateforme::VerrouEnMemoire verrous;
  auto premier = prendre_verrou_instance(verrous, d.chemin());
  EXPECT_EQ(premier.genre, VerrouInstance::Genre::Tenu);
  EXPECT_EQ(prendre_verrou_instance(verrous, d.chemin()).genre, VerrouInstance::Genre::Occupe);
  verrous.illisibles.insert(d.chemin() / "instance.verrou");
  testing::internal::CaptureStderr();
  auto sans = prendre_verrou_instance(verrous, d.chemin());
  std::string dit = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sans.genre, VerrouInstance::Genre::SansVerrou);
  EXPECT_EQ(dit.rfind("verrou d'instance illisible : ", 0), 0u);
}

// The holder of the instance lock, as the system names it, is ended only when its
// executable is the one asked for, even when it is stopped, as a hung process would be.
TEST(VerrouInstance, DetenteurArreteSeulementQuandCEstLuiQuOnNomme) {
  DossierTemporaire d;
  const fs::path fichier = d.chemin() / "instance.verrou";
  auto aide = vartel::plateforme::ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {fichier.string()});
  ASSERT_TRUE(aide.ok());
  // The helper prints "tenu" once it has the lock; reading that line first keeps the search for
  // the holder from running too early.
  ASSERT_EQ(aide->lire_ligne(), "tenu");
  const auto pid = plateforme::detenteur_verrou(fichier);
  ASSERT_TRUE(pid);
  const fs::path proc = fs::path("/proc") / std::to_string(*pid);
  // The system reports the resolved path of the executable, so the expected one is made canonical
  // before comparing.
  EXPECT_EQ(plateforme::executable_du_processus(*pid), fs::canonical(vartel::essais::aide_verrou()));
  auto& verrous = plateforme::verrous_systeme();
  // The predicate refuses the executable, so the call must fail, the process must still exist and
  // its lock must still be busy.
  EXPECT_FALSE(arreter_detenteur(verrous, d.chemin(), [](const fs::path&) { return false; }, 2s));
  EXPECT_TRUE(fs::exists(proc));
  EXPECT_EQ(verrous.essayer(fichier).genre, plateforme::IssueVerrou::Genre::Occupe);

  ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGSTOP), 0);
  fs::path nomme;
  EXPECT_TRUE(arreter_detenteur(verrous, d.chemin(), [&](const fs::path& exe) {
    nomme = exe;
    return true;
  }, 2s));
  EXPECT_EQ(nomme, fs::canonical(vartel::essais::aide_verrou()));
  // A fatal signal ends even a stopped process; one that would ignore it gets SIGKILL.
  const int code = aide->attendre().code;
  // A process ended by a signal is reported as 128 plus its number: 143 for SIGTERM, 137 for
  // SIGKILL.
  EXPECT_TRUE(code == 128 + SIGTERM || code == 128 + SIGKILL) << code;
  EXPECT_EQ(plateforme::detenteur_verrou(fichier), std::nullopt);
  // Nobody holds it any more: nothing is named, nothing signalled.
  EXPECT_FALSE(arreter_detenteur(verrous, d.chemin(), [](const fs::path&) { return true; }, 1s));
}

// "instance.verrou" deleted, then replaced, under a running instance: its watcher locks the
// file the path names again, so a third launch still finds the instance there.
TEST(VerrouInstance, LeVeilleurGardeLeVerrouSurLeFichierNomme) {
  DossierTemporaire d;
  fs::path fichier = d.chemin() / "instance.verrou";
  auto instance = prendre_verrou_instance(vartel::plateforme::verrous_systeme(), d.chemin());
  ASSERT_EQ(instance.genre, VerrouInstance::Genre::Tenu);
  auto [envoi, reception] = canal<std::string>();
  std::thread veilleur(surveiller_instance, d.chemin(), std::move(envoi), 5ms, instance.verrou);
  // The helper plays the third launch from a separate process. A helper that fails to start counts
  // as "not busy", and each one is waited for, so that one which got the lock is gone before the
  // next try.
  auto troisieme_lancement_occupe = [&] {
    auto autre = vartel::plateforme::ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {fichier.string()});
    if (!autre.ok()) return false;
    bool occupe = autre->lire_ligne() == "occupe";
    autre->attendre();
    return occupe;
  };
  // A lock belongs to the file and not to its name. The first round leaves the path naming
  // nothing, the second puts another file there; either way the old lock guards a file that the
  // path no longer reaches.
  for (bool remplace : {false, true}) {
    SCOPED_TRACE(remplace ? "remplacé" : "supprimé");
    fs::remove(fichier);
    if (remplace) {
      std::ofstream(d.chemin() / "autre") << "";
      fs::rename(d.chemin() / "autre", fichier);
    }
    // A launch may come between the change and the watcher's next turn.
    bool occupe = false;
    // Up to 100 tries, 10 ms apart, leave ample time for a watcher that polls every 5 ms.
    for (int essai = 0; essai < 100 && !occupe; ++essai) {
      occupe = troisieme_lancement_occupe();
      if (!occupe) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(occupe);
  }
  { auto fin = std::move(reception); }
  veilleur.join();
}

}  // namespace

namespace {

// Points the data folders into a temporary one. `donnees()` is the path expected beneath
// `locales`; SetUp does not create it, so a test can tell whether a deposit did.
class DeposerLien : public testing::Test {
 protected:
  DossierTemporaire d;
  vartel::plateforme::DossiersFixes dossiers;
  fs::path donnees() const { return d.chemin() / "local" / "brumelis" / "Vartel" / "data"; }
  void SetUp() override {
    dossiers.locales = d.chemin() / "local";
    dossiers.itinerants = d.chemin() / "config";
  }
  // Accepts any text that contains the scheme, even with blanks around it, so a refusal of such a
  // link comes from `deposer_lien` itself.
  static bool reconnu(std::string_view lien) { return lien.find("vartel://") != std::string_view::npos; }
  // Returns the exit code with everything written to stderr, so a success is also checked for
  // silence.
  std::pair<int, std::string> deposer(std::string_view lien) {
    testing::internal::CaptureStderr();
    int code = deposer_lien(lien, reconnu, dossiers);
    return {code, testing::internal::GetCapturedStderr()};
  }
};

TEST_F(DeposerLien, LienReconnuEcritRogneDansLeDossierCree) {
  EXPECT_EQ(deposer("  vartel://invite?token=abc \n"), std::make_pair(0, std::string()));
  EXPECT_EQ(contenu(donnees() / "lien-entrant"), "vartel://invite?token=abc");
  EXPECT_EQ(noms(donnees()), std::set<std::string>{"lien-entrant"});
}

TEST_F(DeposerLien, EchecsFinissentAvecDeuxSansFichier) {
  EXPECT_EQ(deposer("https://exemple.org"),
            std::make_pair(2, std::string("ce lien n'est pas un retour ni une invitation Vartel : https://exemple.org\n")));
  // A link that is not recognized is refused before the data folder is created; this has to be
  // checked before the next line creates it.
  EXPECT_FALSE(fs::exists(donnees()));
  fs::create_directories(donnees() / "lien-entrant" / "plein");
  auto [code, dit] = deposer("vartel://auth?code=1");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(dit.rfind("lien non déposé : ", 0), 0u) << dit;
  // Without a local folder there is nowhere to write: same code 2, but its own message.
  dossiers.locales.reset();
  EXPECT_EQ(deposer("vartel://auth?code=1"), std::make_pair(2, std::string("dossier de données introuvable\n")));
}

// The running instance's reader takes links of at most its cap: a longer one is refused here,
// before any file is written, instead of being set aside there without a word.
TEST_F(DeposerLien, LienPlusLongQueSonLecteurRefuse) {
  const std::string debut = "vartel://auth?code=";
  // The prefix has 19 characters, and the padding brings the link exactly to the cap.
  const std::string au_plafond = debut + std::string(vartel::compte::kTailleMaxLien - debut.size(), 'a');
  // The blanks put this input two characters over the cap, yet it passes: the length counts after
  // trimming.
  EXPECT_EQ(deposer(" " + au_plafond + "\n"), std::make_pair(0, std::string()));
  EXPECT_EQ(contenu(donnees() / "lien-entrant"), au_plafond);
  // Removed so that the last check speaks only for the link that is too long.
  fs::remove(donnees() / "lien-entrant");
  const std::string trop_long = au_plafond + "a";
  // `reconnu` accepts this link; one character too many is enough to get the message of an unknown
  // link.
  EXPECT_EQ(deposer(trop_long),
            std::make_pair(2, "ce lien n'est pas un retour ni une invitation Vartel : " + trop_long + "\n"));
  EXPECT_FALSE(fs::exists(donnees() / "lien-entrant"));
}

}  // namespace
