/*
 * Exercises the pointer file, which records the current version, the previous one, the count of
 * unconfirmed starts and the blocked versions. The tests work in temporary folders: they write or
 * install a pointer, run an operation, then compare both the returned value and what is on disk.
 * An installation moves the current version to previous, a start raises the count, and an
 * acknowledgement brings it back to 0. Once two starts are unconfirmed, the next one falls back if
 * the previous version still has its folder. Later tests cover unreadable pointers, concurrent
 * writers on one file, and the byte comparison behind skipped copies.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "vartel/essais/essais.h"
#include "vartel/maj/pointeur.h"
#include "vartel/maj/telechargement.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/processus.h"

namespace fs = std::filesystem;
using namespace vartel::maj;
using vartel::essais::DossierTemporaire;
using vartel::essais::contenu;
using vartel::essais::identite_fichier;

namespace {

void ecrire(const fs::path& f, const std::string& texte) {
  // An ofstream creates a file but not its folders, so the parents have to exist first.
  fs::create_directories(f.parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the text
  // is on disk for the next read.
  std::ofstream(f, std::ios::binary) << texte;
}

Pointeur pointeur(std::string courante, std::optional<std::string> precedente, uint32_t essais,
                  std::vector<std::string> bloquees = {}) {
  return Pointeur{std::move(courante), std::move(precedente), essais, std::move(bloquees)};
}

// One row of the start table: the pointer written first, then the outcome and the pointer expected
// after a single start.
struct CasDemarrage {
  const char* nom;
  Pointeur avant;
  bool dossier_precedente;  // versions/<precedente> exists as a folder
  IssueDemarrage issue;
  Pointeur apres;
};

}  // namespace

TEST(Pointeur, FormeDuFichier) {
  // An unknown key is ignored, and absent fields take their defaults: no previous version, a count
  // of 0 and an empty blocked list.
  auto lu = Pointeur::depuis_json(R"({"courante": "0.11.1", "autre": 3})");
  ASSERT_TRUE(lu.ok()) << lu.erreur();
  EXPECT_EQ(*lu, pointeur("0.11.1", std::nullopt, 0));
  // The text is compared exactly, so key order, the two-space indent, the explicit null and the
  // missing final newline all belong to the format.
  EXPECT_EQ(Pointeur::serialiser(*lu),
            "{\n  \"courante\": \"0.11.1\",\n  \"precedente\": null,\n  \"essais_sans_accuse\": 0,\n  \"bloquees\": []\n}");
  EXPECT_EQ(Pointeur::serialiser(pointeur("0.12.0", "0.11.1", 2, {"0.13.0"})),
            "{\n  \"courante\": \"0.12.0\",\n  \"precedente\": \"0.11.1\",\n  \"essais_sans_accuse\": 2,\n"
            "  \"bloquees\": [\n    \"0.13.0\"\n  ]\n}");
  // Refused in turn: no current version, the same key twice, an array at the top level, text after
  // the closing brace, and a number where a string is needed.
  for (const char* mauvais : {R"({"precedente": "1.0.0"})", R"({"courante": "1.0.0", "courante": "1.0.0"})", "[]",
                              R"({"courante": "1.0.0"} x)", R"({"courante": 1})"}) {
    EXPECT_FALSE(Pointeur::depuis_json(mauvais).ok()) << mauvais;
  }
}

// A start returns its outcome and saves the new pointer, so each row checks both. Falling back
// needs a count of 2 already reached and a previous version whose folder exists; otherwise the
// current version is started again and the count goes on rising.
TEST(Pointeur, DemarragesComptesEtRepli) {
  // From a count of 0 or 1 the start is normal and leaves 1 or 2. From 2 it falls back: 0.11.1
  // becomes current, the previous version is cleared, the count returns to 0 and 0.12.0 is
  // blocked, listed once even if it was there before. Without the folder, 2 becomes 3 and nothing
  // is blocked. At 4294967295, the largest 32-bit count, it stays put, since wrapping to 0 would
  // make the version look freshly installed.
  const CasDemarrage cas[] = {
      {"premier", pointeur("0.12.0", "0.11.1", 0), true, issue::Normale{"0.12.0", 1}, pointeur("0.12.0", "0.11.1", 1)},
      {"second", pointeur("0.12.0", "0.11.1", 1), true, issue::Normale{"0.12.0", 2}, pointeur("0.12.0", "0.11.1", 2)},
      {"troisieme", pointeur("0.12.0", "0.11.1", 2), true, issue::Repli{"0.11.1", "0.12.0"},
       pointeur("0.11.1", std::nullopt, 0, {"0.12.0"})},
      {"deja_bloquee", pointeur("0.12.0", "0.11.1", 2, {"0.12.0"}), true, issue::Repli{"0.11.1", "0.12.0"},
       pointeur("0.11.1", std::nullopt, 0, {"0.12.0"})},
      {"sans_dossier", pointeur("0.12.0", "0.11.1", 2), false, issue::SansRepli{"0.12.0", 3},
       pointeur("0.12.0", "0.11.1", 3)},
      {"sature", pointeur("0.12.0", std::nullopt, 4294967295u), false, issue::SansRepli{"0.12.0", 4294967295u},
       pointeur("0.12.0", std::nullopt, 4294967295u)},
  };
  for (const auto& c : cas) {
    DossierTemporaire d;
    ASSERT_TRUE(ecrire_pointeur(d.chemin(), c.avant).ok());
    // An empty folder is enough for the fallback here. Rows that set this flag must name a
    // previous version, because it is dereferenced.
    if (c.dossier_precedente) fs::create_directories(dossier_version(d.chemin(), *c.avant.precedente));
    auto issue = demarrer_avec_repli(d.chemin());
    ASSERT_TRUE(issue.ok()) << c.nom;
    EXPECT_EQ(*issue, c.issue) << c.nom;
    auto apres = lire_pointeur(d.chemin());
    // Two layers are checked before the double dereference: the read succeeded, and there was a
    // pointer to read.
    ASSERT_TRUE(apres.ok() && *apres) << c.nom;
    EXPECT_EQ(**apres, c.apres) << c.nom;
  }
}

TEST(Pointeur, InstallationAccuseEtElagage) {
  DossierTemporaire d;
  // This subfolder does not exist yet, so the first installation has to create the root itself.
  const fs::path r = d.chemin() / "Vartel";
  EXPECT_EQ(*demarrer_avec_repli(r), IssueDemarrage(issue::AucunPointeur{}));
  // A start without a pointer reports that and must not create one.
  EXPECT_FALSE(fs::exists(r / kNomPointeur));

  ASSERT_TRUE(installer_version(r, "0.10.0", "v10").ok());
  ASSERT_TRUE(installer_version(r, "0.11.1", "v11").ok());
  ASSERT_TRUE(installer_version(r, "0.9.0", "v9").ok());
  auto p = installer_version(r, "0.12.0", "v12");
  ASSERT_TRUE(p.ok());
  // The previous version is the one that was current just before, not the next highest number:
  // 0.9.0 was installed last before 0.12.0, so it is kept rather than 0.11.1.
  EXPECT_EQ(*p, pointeur("0.12.0", "0.9.0", 0));
  const fs::path exe = dossier_version(r, "0.12.0") / kNomLanceur;
  EXPECT_EQ(contenu(exe), "v12");
  // The launcher has to run this file, so the installation must set the owner's execute bit.
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);

  // Pruning goes by the pointer, not by version order: 0.11.1 is newer than 0.9.0 yet is removed,
  // because only the current and previous versions are kept.
  EXPECT_EQ(*elaguer_versions(r), (std::vector<std::string>{"0.10.0", "0.11.1"}));
  EXPECT_EQ(vartel::essais::noms(r / "versions"), (std::set<std::string>{"0.12.0", "0.9.0"}));

  // Same version again: precedente kept, count reset.
  ASSERT_TRUE(demarrer_avec_repli(r).ok());
  // The start just above raised the count to 1; without it, finding 0 here would not show a reset.
  EXPECT_EQ(*installer_version(r, "0.12.0", "v12"), pointeur("0.12.0", "0.9.0", 0));

  ASSERT_TRUE(demarrer_avec_repli(r).ok());
  // The count is 1 again before this call. The returned pointer and the one read back from disk
  // must both show 0.
  EXPECT_EQ((*accuser_demarrage(r))->essais_sans_accuse, 0u);
  EXPECT_EQ((*lire_pointeur(r))->essais_sans_accuse, 0u);
  const auto avant = fs::last_write_time(r / kNomPointeur);
  // Leaves time for a rewrite to get a visibly different modification time; otherwise the equality
  // below could hold by coincidence.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(accuser_demarrage(r).ok());
  EXPECT_EQ(fs::last_write_time(r / kNomPointeur), avant);  // a count of 0 is not rewritten

  // A version with two components is refused before its folder is created.
  auto refuse = installer_version(r, "1.2", "x");
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().texte(), "version « 1.2 » illisible");
  EXPECT_FALSE(fs::exists(r / "versions" / "1.2"));
  // Nothing but the pointer, its lock and the versions in the root: no temporary file left.
  EXPECT_EQ(vartel::essais::noms(r), (std::set<std::string>{"actuelle.json", "actuelle.verrou", "versions"}));
  EXPECT_EQ(vartel::essais::noms(dossier_version(r, "0.12.0")), std::set<std::string>{"vartel"});
}

TEST(Pointeur, BloqueeJamaisReinstalleeParLaMiseAJour) {
  DossierTemporaire d;
  ASSERT_TRUE(ecrire_pointeur(d.chemin(), pointeur("0.11.1", std::nullopt, 0, {"0.12.0"})).ok());
  // With the last argument true, a version on the blocked list is refused before its folder is
  // made, and the pointer stays on 0.11.1.
  auto r = installer_version(d.chemin(), "0.12.0", "x", true);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(dossier_version(d.chemin(), "0.12.0")));
  EXPECT_EQ((*lire_pointeur(d.chemin()))->courante, "0.11.1");
}

TEST(Pointeur, AbimeOuFalsifieEstIllisibleEtArreteLInstallation) {
  // Each text spoils the whole file, even where the current version is valid: in the last one a
  // single bad entry in the blocked list is enough.
  const char* fichiers[] = {
      "{\"courante\": ",                                                  // damaged
      R"({"courante": "../../../../etc"})",                               // a path, not a version
      R"({"courante": "0.11.1", "precedente": "0.10.0/../../x"})",        // same in precedente
      R"({"courante": "0.11.1", "bloquees": ["1"]})",
  };
  for (const char* texte : fichiers) {
    DossierTemporaire d;
    ecrire(d.chemin() / kNomPointeur, texte);
    auto lu = lire_pointeur(d.chemin());
    ASSERT_FALSE(lu.ok()) << texte;
    EXPECT_EQ(lu.erreur().genre, ErreurMaj::Genre::FluxIllisible) << texte;
    EXPECT_FALSE(demarrer_avec_repli(d.chemin()).ok());
    EXPECT_EQ(contenu(d.chemin() / kNomPointeur), texte);  // never overwritten by a reader

    // Written anew, the pointer would lose the version to roll back to.
    auto p = installer_version(d.chemin(), "0.11.1", "exe");
    ASSERT_FALSE(p.ok()) << texte;
    EXPECT_EQ(p.erreur().genre, ErreurMaj::Genre::FluxIllisible) << texte;
    EXPECT_EQ(contenu(d.chemin() / kNomPointeur), texte);
    // The pointer is read before anything is installed, so a refusal leaves no version folder
    // behind. Nor is the unreadable file set aside under another name.
    EXPECT_FALSE(fs::exists(d.chemin() / "versions"));
    EXPECT_FALSE(fs::exists(d.chemin() / "actuelle.json.illisible"));
  }
}

TEST(Pointeur, UnLienALaPlaceDuPointeurNEstNiSuiviNiEcrit) {
  DossierTemporaire d;
  // The target is a valid pointer in itself, so only the link can be the reason for the refusal.
  ecrire(d.chemin() / "ailleurs.json", R"({"courante": "9.9.9"})");
  fs::create_symlink(d.chemin() / "ailleurs.json", d.chemin() / kNomPointeur);
  EXPECT_FALSE(lire_pointeur(d.chemin()).ok());
}

TEST(Pointeur, DeuxProcessusEtDeuxFilsNePerdentAucunDemarrage) {
  DossierTemporaire d;
  // Past two unconfirmed starts without a previous version: each start adds one.
  ASSERT_TRUE(ecrire_pointeur(d.chemin(), pointeur("1.0.0", std::nullopt, 2)).ok());
  constexpr int kParEcrivain = 60;
  // Four writers share the pointer: two child processes, a second thread and this one. The lock
  // therefore has to exclude other processes as well as other threads of the same process.
  auto a = vartel::plateforme::ProcessusEnfant::lancer(AIDE_POINTEUR, {d.chemin().string(), std::to_string(kParEcrivain)});
  auto b = vartel::plateforme::ProcessusEnfant::lancer(AIDE_POINTEUR, {d.chemin().string(), std::to_string(kParEcrivain)});
  ASSERT_TRUE(a.ok() && b.ok());
  std::thread fil([&] {
    for (int i = 0; i < kParEcrivain; ++i) ASSERT_TRUE(demarrer_avec_repli(d.chemin()).ok());
  });
  for (int i = 0; i < kParEcrivain; ++i) ASSERT_TRUE(demarrer_avec_repli(d.chemin()).ok());
  // All writers must have finished before the count is read: the thread is joined here, the
  // children are awaited below.
  fil.join();
  EXPECT_EQ(a->attendre().code, 0);
  EXPECT_EQ(b->attendre().code, 0);
  // Starting from 2, four writers of 60 starts each give 2 + 240 = 242. A read and write that
  // overlapped another would lose a start and end lower.
  EXPECT_EQ((*lire_pointeur(d.chemin()))->essais_sans_accuse, 2u + 4 * kParEcrivain);
  EXPECT_EQ(vartel::essais::noms(d.chemin()), (std::set<std::string>{"actuelle.json", "actuelle.verrou"}));
}

// What can never be a pointer stands at its name: the installation stops with that error
// and leaves it, and what a link leads to, as they are.
TEST(Pointeur, FifoLienDossierOuTropGrandArretentLInstallation) {
  // Each row places something at the pointer's name. A reader that simply opened it could block on
  // the fifo, which has no writer, or read without end from /dev/zero. The broken link must not
  // pass for a missing pointer, which would let the installation go ahead.
  const struct {
    const char* nom;
    std::function<void(const fs::path& racine, const fs::path& dehors)> poser;
  } cas[] = {
      {"fifo", [](const fs::path& r, const fs::path&) { ASSERT_EQ(::mkfifo((r / kNomPointeur).c_str(), 0600), 0); }},
      {"lien_vers_un_pointeur",
       [](const fs::path& r, const fs::path& d) {
         ecrire(d / "autre.json", R"({"courante": "9.9.9"})");
         fs::create_symlink(d / "autre.json", r / kNomPointeur);
       }},
      {"lien_casse", [](const fs::path& r, const fs::path& d) { fs::create_symlink(d / "absent.json", r / kNomPointeur); }},
      {"lien_vers_zero", [](const fs::path& r, const fs::path&) { fs::create_symlink("/dev/zero", r / kNomPointeur); }},
      {"dossier", [](const fs::path& r, const fs::path&) { fs::create_directories(r / kNomPointeur / "x"); }},
      {"trop_grand",
       [](const fs::path& r, const fs::path&) {
         // The JSON is well formed and its extra key would be ignored, so the 70,000 characters
         // are what gets it refused.
         ecrire(r / kNomPointeur, R"({"courante": "0.11.1", "notes": ")" + std::string(70'000, 'n') + "\"}");
       }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire d;
    // The root is one level down, so that link targets created in the temporary folder lie outside
    // it.
    const fs::path racine = d.chemin() / "Vartel";
    fs::create_directories(racine);
    c.poser(racine, d.chemin());
    // Looks at the entry itself rather than at a link's target, so the later comparison notices a
    // link replaced by a regular file.
    const auto etat = fs::symlink_status(racine / kNomPointeur);
    auto lu = lire_pointeur(racine);
    ASSERT_FALSE(lu.ok());
    EXPECT_EQ(lu.erreur().genre, ErreurMaj::Genre::FluxIllisible);
    auto p = installer_version(racine, "0.12.0", "exe");
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.erreur().genre, ErreurMaj::Genre::FluxIllisible) << p.erreur().texte();
    EXPECT_EQ(fs::symlink_status(racine / kNomPointeur).type(), etat.type());
    // A broken link moved to this name would be missed by fs::exists, which follows links.
    EXPECT_FALSE(vartel::plateforme::existe_sans_suivre(racine / "actuelle.json.illisible"));
    EXPECT_FALSE(fs::exists(dossier_version(racine, "0.12.0")));
    // Only one row creates this file; a write through the link would have changed it.
    if (fs::exists(d.chemin() / "autre.json")) {
      EXPECT_EQ(contenu(d.chemin() / "autre.json"), R"({"courante": "9.9.9"})");
    }
  }
}

// Installing the bytes already there writes nothing: a copy running from that file keeps
// it, and a pointer with nothing to change keeps its file. Other bytes are a new file.
TEST(Pointeur, MemesOctetsNiRecopiesNiPointeurReecrit) {
  DossierTemporaire d;
  const fs::path r = d.chemin() / "Vartel";
  ASSERT_TRUE(installer_version(r, "0.11.1", "v11").ok());
  const fs::path exe = dossier_version(r, "0.11.1") / kNomLanceur;
  // Identities are compared because a rewrite with the same bytes would leave the contents equal
  // and go unnoticed.
  const auto copie = identite_fichier(exe), fichier_pointeur = identite_fichier(r / kNomPointeur);
  auto encore = installer_version(r, "0.11.1", "v11");
  ASSERT_TRUE(encore.ok()) << encore.erreur().texte();
  // Reinstalling the current version does not make it its own previous version.
  EXPECT_EQ(*encore, pointeur("0.11.1", std::nullopt, 0));
  EXPECT_EQ(identite_fichier(exe), copie);
  EXPECT_EQ(identite_fichier(r / kNomPointeur), fichier_pointeur);

  // One unconfirmed start: the count is reset, the executable still not rewritten.
  ASSERT_TRUE(demarrer_avec_repli(r).ok());
  EXPECT_EQ(*installer_version(r, "0.11.1", "v11"), pointeur("0.11.1", std::nullopt, 0));
  EXPECT_EQ(identite_fichier(exe), copie);

  // The same size, other bytes: replaced.
  ASSERT_TRUE(installer_version(r, "0.11.1", "v12").ok());
  EXPECT_NE(identite_fichier(exe), copie);
  EXPECT_EQ(contenu(exe), "v12");
}

// A process that only handed its request over gives back the start counted for it, and
// only for the version it was counted for.
TEST(Pointeur, DemarrageRenduSeulementPourSaVersion) {
  DossierTemporaire d;
  ASSERT_TRUE(ecrire_pointeur(d.chemin(), pointeur("0.12.0", "0.11.1", 2)).ok());
  ASSERT_TRUE(rendre_demarrage(d.chemin(), "0.12.0").ok());
  EXPECT_EQ(**lire_pointeur(d.chemin()), pointeur("0.12.0", "0.11.1", 1));
  ASSERT_TRUE(rendre_demarrage(d.chemin(), "0.11.1").ok());
  EXPECT_EQ(**lire_pointeur(d.chemin()), pointeur("0.12.0", "0.11.1", 1));
  // The count goes from 1 to 0, and the second call leaves it at 0: it is unsigned, so going below
  // would wrap to a huge value.
  ASSERT_TRUE(rendre_demarrage(d.chemin(), "0.12.0").ok());
  ASSERT_TRUE(rendre_demarrage(d.chemin(), "0.12.0").ok());
  EXPECT_EQ(**lire_pointeur(d.chemin()), pointeur("0.12.0", "0.11.1", 0));
}

// What "the same bytes" means before a copy is skipped: the whole content, a difference in the
// last byte of a piece included, never through a link.
TEST(OctetsInstalles, ComparaisonExacteSansSuivreDeLien) {
  DossierTemporaire d;
  // Three MiB and 7 bytes, 3145735 in all, so the content spans several large blocks and ends in a
  // short one.
  const std::string gros(3 * (std::size_t{1} << 20) + 7, 'v');
  std::string autre = gros;
  // Index 1048575, the last byte of the first MiB: a comparison that stopped one byte short at
  // that boundary would miss it.
  autre[(std::size_t{1} << 20) - 1] = 'w';
  ecrire(d.chemin() / "installe", gros);
  ecrire(d.chemin() / "meme", gros);
  ecrire(d.chemin() / "autre", autre);
  // One byte shorter and made of the same letter, so it is an exact prefix and only the length
  // tells it apart.
  ecrire(d.chemin() / "court", gros.substr(1));
  fs::create_symlink(d.chemin() / "meme", d.chemin() / "lien");
  EXPECT_TRUE(memes_octets(d.chemin() / "installe", gros));
  EXPECT_FALSE(memes_octets(d.chemin() / "installe", autre));
  EXPECT_FALSE(memes_octets(d.chemin() / "court", gros));
  EXPECT_FALSE(memes_octets(d.chemin() / "lien", gros));
  // A missing file is not the same as an empty one, even when the expected content is empty.
  EXPECT_FALSE(memes_octets(d.chemin() / "absent", ""));
  EXPECT_TRUE(memes_fichiers(d.chemin() / "installe", d.chemin() / "meme"));
  EXPECT_FALSE(memes_fichiers(d.chemin() / "installe", d.chemin() / "autre"));
  EXPECT_FALSE(memes_fichiers(d.chemin() / "installe", d.chemin() / "court"));
  // The link leads to identical bytes, yet it is refused on either side of the comparison.
  EXPECT_FALSE(memes_fichiers(d.chemin() / "lien", d.chemin() / "installe"));
  EXPECT_FALSE(memes_fichiers(d.chemin() / "installe", d.chemin() / "lien"));
}
