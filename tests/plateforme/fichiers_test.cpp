#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "vartel/essais/essais.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/processus.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::plateforme;
using vartel::essais::DossierTemporaire;
using vartel::essais::contenu;
using vartel::essais::noms;

TEST(RemplacerFichier, EcritPrivePuisRemplaceSansTemporaire) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "reglages.json";
  ASSERT_TRUE(remplacer_fichier(f, "premier").ok());
  ASSERT_TRUE(remplacer_fichier(f, "second").ok());
  EXPECT_EQ(contenu(f), "second");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"reglages.json"});
}

TEST(RemplacerFichier, EchecLaisseLAncienFichierEtAucunTemporaire) {
  DossierTemporaire d;
  // A folder in the way: the rename cannot replace it.
  fs::create_directories(d.chemin() / "demande" / "plein");
  auto r = remplacer_fichier(d.chemin() / "demande", "texte");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(d.chemin() / "demande"));
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"demande"});
  EXPECT_FALSE(remplacer_fichier(d.chemin() / "absent" / "f", "x").ok());
}

TEST(RemplacerFichier, FilsConcurrentsNeSeMelangentJamais) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "journal.json";
  std::vector<std::thread> fils;
  std::atomic<int> echecs{0};
  for (int t = 0; t < 8; ++t) {
    fils.emplace_back([&, t] {
      std::string texte(10000, static_cast<char>('a' + t));
      for (int i = 0; i < 50; ++i)
        if (!remplacer_fichier(f, texte).ok()) ++echecs;
    });
  }
  for (auto& t : fils) t.join();
  EXPECT_EQ(echecs, 0);
  std::string fin = contenu(f);
  ASSERT_EQ(fin.size(), 10000u);
  EXPECT_EQ(fin, std::string(10000, fin[0]));
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"journal.json"});
}

// Links planted at the temporary names: the save takes a name of its own and the files
// behind the links keep their bytes.
TEST(RemplacerFichier, NEcritJamaisAuTraversDUnLienPlanteAuNomTemporaire) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "journal.json";
  std::string base = "journal.json." + std::to_string(identifiant_processus());
  std::ofstream(d.chemin() / "victime-dure") << "dur";
  std::ofstream(d.chemin() / "victime-symbolique") << "symbolique";
  fs::create_hard_link(d.chemin() / "victime-dure", d.chemin() / (base + ".tmp"));
  fs::create_symlink(d.chemin() / "victime-symbolique", d.chemin() / (base + ".1.tmp"));
  fs::create_symlink(d.chemin() / "absente", d.chemin() / (base + ".2.tmp"));
  ASSERT_TRUE(remplacer_fichier(f, "nouveau").ok());
  EXPECT_EQ(contenu(f), "nouveau");
  EXPECT_EQ(contenu(d.chemin() / "victime-dure"), "dur");
  EXPECT_EQ(contenu(d.chemin() / "victime-symbolique"), "symbolique");
  EXPECT_FALSE(fs::exists(d.chemin() / "absente"));
  EXPECT_EQ(noms(d.chemin()).size(), 6u);  // the three planted names are left as they were
}

// The target itself is replaced by the rename, never written into: a file no one may
// write (a running program refuses writes even to root) is replaced all the same, and a
// link at the target is replaced as a link, whatever it points to keeping its bytes.
TEST(RemplacerFichier, RemplaceLaCibleSansJamaisEcrireDedans) {
  DossierTemporaire d;
  fs::path programme = d.chemin() / "programme";
  fs::copy_file("/bin/sleep", programme);
  fs::permissions(programme, fs::perms::owner_read | fs::perms::owner_exec);
  auto en_cours = ProcessusEnfant::lancer(programme, {"30"});
  ASSERT_TRUE(en_cours.ok()) << en_cours.erreur();
  ASSERT_TRUE(remplacer_fichier(programme, "nouveau").ok());
  EXPECT_EQ(contenu(programme), "nouveau");

  std::ofstream(d.chemin() / "autre") << "ancien";
  fs::create_hard_link(d.chemin() / "autre", d.chemin() / "dur");
  fs::create_symlink(d.chemin() / "autre", d.chemin() / "symbolique");
  for (const char* nom : {"dur", "symbolique"}) {
    SCOPED_TRACE(nom);
    ASSERT_TRUE(remplacer_fichier(d.chemin() / nom, std::string("neuf ") + nom).ok());
    EXPECT_EQ(contenu(d.chemin() / nom), std::string("neuf ") + nom);
    EXPECT_FALSE(fs::is_symlink(d.chemin() / nom));
    EXPECT_EQ(contenu(d.chemin() / "autre"), "ancien");
  }
  EXPECT_EQ(fs::hard_link_count(d.chemin() / "autre"), 1u);
}

TEST(SupprimerTemporairesAbandonnes, NeRetireQueCeuxDesEcrivainsDisparus) {
  DossierTemporaire d;
  std::string vivant = std::to_string(identifiant_processus());
  std::string parent = std::to_string(static_cast<long>(::getppid()));
  for (const std::string& nom : {"journal.json." + vivant + ".tmp", "reglages.json." + parent + ".3.tmp",
                                 std::string("journal.json"), std::string("notes.tmp"), std::string("a.b.tmp")})
    std::ofstream(d.chemin() / nom) << "x";
  // Dead writers (above the largest process id Linux gives): one plain, one numbered, and a
  // link that is left alone.
  std::string disparu = "999999999";
  std::ofstream(d.chemin() / ("journal.json." + disparu + ".tmp")) << "coupe";
  std::ofstream(d.chemin() / ("reglages.json." + disparu + ".2.tmp")) << "coupe";
  fs::create_symlink(d.chemin() / "journal.json", d.chemin() / ("lien." + disparu + ".tmp"));
  EXPECT_EQ(supprimer_temporaires_abandonnes(d.chemin()), 2);
  EXPECT_EQ(noms(d.chemin()),
            (std::set<std::string>{"journal.json." + vivant + ".tmp", "reglages.json." + parent + ".3.tmp",
                                   "journal.json", "notes.tmp", "a.b.tmp", "lien." + disparu + ".tmp"}));
  EXPECT_EQ(supprimer_temporaires_abandonnes(d.chemin() / "absent"), 0);
}

TEST(MettreDeCote, NEcraseJamaisUnFichierDejaMisDeCote) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "reglages.json";
  std::ofstream(f) << "un";
  EXPECT_EQ(*mettre_de_cote(f), d.chemin() / "reglages.json.illisible");
  std::ofstream(f) << "deux";
  EXPECT_EQ(*mettre_de_cote(f), d.chemin() / "reglages.json.illisible.2");
  std::ofstream(d.chemin() / "demande.lue") << "trois";
  EXPECT_EQ(*mettre_de_cote(d.chemin() / "demande.lue", "demande"), d.chemin() / "demande.illisible");
  EXPECT_EQ(contenu(d.chemin() / "reglages.json.illisible"), "un");
  EXPECT_EQ(contenu(d.chemin() / "reglages.json.illisible.2"), "deux");
  EXPECT_FALSE(mettre_de_cote(d.chemin() / "absent").ok());
}

// Writers setting files aside at once under one name: each file gets a name of its own,
// none replaces another.
TEST(MettreDeCote, EcrivainsSimultanesNeSeRemplacentJamais) {
  DossierTemporaire d;
  constexpr int kFils = 8, kFichiers = 40;
  std::vector<std::thread> fils;
  for (int t = 0; t < kFils; ++t) {
    fils.emplace_back([&, t] {
      for (int i = 0; i < kFichiers; ++i) {
        fs::path f = d.chemin() / ("lue-" + std::to_string(t) + "-" + std::to_string(i));
        std::ofstream(f) << t << "-" << i;
        EXPECT_TRUE(mettre_de_cote(f, "demande").ok());
      }
    });
  }
  for (auto& t : fils) t.join();
  std::set<std::string> gardes;
  for (const auto& nom : noms(d.chemin())) {
    EXPECT_EQ(nom.rfind("demande.illisible", 0), 0u) << nom;
    gardes.insert(contenu(d.chemin() / nom));
  }
  EXPECT_EQ(gardes.size(), static_cast<size_t>(kFils * kFichiers));
}

// Files someone else may have put in our folder: read only when regular, small, not a link.
TEST(LireFichierRegulier, RefuseLiensFifosDossiersEtFichiersTropGrands) {
  DossierTemporaire d;
  std::ofstream(d.chemin() / "petit") << "abc";
  std::ofstream(d.chemin() / "plein") << std::string(4096, 'x');
  std::ofstream(d.chemin() / "grand") << std::string(4097, 'x');
  fs::create_symlink(d.chemin() / "petit", d.chemin() / "lien");
  fs::create_symlink("/dev/zero", d.chemin() / "zero");
  ASSERT_EQ(::mkfifo((d.chemin() / "fifo").c_str(), 0600), 0);
  fs::create_directory(d.chemin() / "dossier");
  EXPECT_EQ(*lire_fichier_regulier(d.chemin() / "petit", 4096), "abc");
  // A file of exactly its cap is whole.
  auto plein = lire_fichier_regulier(d.chemin() / "plein", 4096);
  ASSERT_TRUE(plein.ok()) << plein.erreur().detail;
  EXPECT_EQ(plein->size(), 4096u);
  EXPECT_TRUE(lire_fichier_regulier(d.chemin() / "absent", 4096).erreur().absent);
  for (const char* nom : {"grand", "lien", "zero", "fifo", "dossier"}) {
    auto lu = lire_fichier_regulier(d.chemin() / nom, 4096);
    ASSERT_FALSE(lu.ok()) << nom;
    EXPECT_FALSE(lu.erreur().absent) << nom;
    EXPECT_FALSE(lu.erreur().detail.empty()) << nom;
  }
}

// A user's configuration file may be a link (dotfiles): followed, but still only to a small
// regular file, never to a FIFO or a device.
TEST(LireFichierRegulier, LienSuiviSeulementVersUnFichierOrdinaire) {
  DossierTemporaire d;
  std::ofstream(d.chemin() / "vrai") << "[Default Applications]\n";
  ASSERT_EQ(::mkfifo((d.chemin() / "fifo").c_str(), 0600), 0);
  fs::create_directory(d.chemin() / "dossier");
  fs::create_symlink(d.chemin() / "vrai", d.chemin() / "vers-vrai");
  EXPECT_EQ(*lire_fichier_regulier(d.chemin() / "vers-vrai", 4096, Lien::suivi), "[Default Applications]\n");
  EXPECT_FALSE(lire_fichier_regulier(d.chemin() / "vers-vrai", 4096).ok());
  for (const char* cible : {"/dev/zero", "fifo", "dossier"}) {
    fs::path lien = d.chemin() / (std::string("vers-") + (cible[0] == '/' ? "zero" : cible));
    fs::create_symlink(cible[0] == '/' ? fs::path(cible) : d.chemin() / cible, lien);
    auto lu = lire_fichier_regulier(lien, 4096, Lien::suivi);
    ASSERT_FALSE(lu.ok()) << cible;
    EXPECT_FALSE(lu.erreur().absent) << cible;
  }
  fs::create_symlink(d.chemin() / "absent", d.chemin() / "casse");
  EXPECT_TRUE(lire_fichier_regulier(d.chemin() / "casse", 4096, Lien::suivi).erreur().absent);
}

// Only the file that was read is set aside: a good file renamed over the bad one (a file, a
// link) between the read and the set-aside stays at its name.
TEST(EcarterIllisible, SeulLeFichierLuEstMisDeCote) {
  DossierTemporaire d;
  const fs::path f = d.chemin() / "reglages.json";
  std::ofstream(f) << "abîmé";
  ASSERT_TRUE(lire_fichier_regulier(f, 4096).ok());
  std::ofstream(d.chemin() / "bon") << "{}";
  fs::rename(d.chemin() / "bon", f);
  EXPECT_EQ(ecarter_illisible(f), "reglages.json illisible et non mis de côté : remplacé depuis sa lecture");
  EXPECT_EQ(contenu(f), "{}");
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"reglages.json"});
  // Read again, it is the one moved; so is a link found at the name, as a link.
  ASSERT_TRUE(lire_fichier_regulier(f, 4096).ok());
  EXPECT_EQ(ecarter_illisible(f), "reglages.json illisible, gardé sous " + (d.chemin() / "reglages.json.illisible").string());
  std::ofstream(d.chemin() / "bon") << "{}";
  fs::create_symlink("/dev/zero", f);
  ASSERT_FALSE(lire_fichier_regulier(f, 4096).ok());
  fs::rename(d.chemin() / "bon", f);
  EXPECT_EQ(ecarter_illisible(f), "reglages.json illisible et non mis de côté : remplacé depuis sa lecture");
  EXPECT_EQ(contenu(f), "{}");
  // The last read of another name says nothing of this one: moved as it is.
  (void)lire_fichier_regulier(d.chemin() / "autre", 4096);
  EXPECT_EQ(ecarter_illisible(f), "reglages.json illisible, gardé sous " + (d.chemin() / "reglages.json.illisible.2").string());
}

TEST(EcarterIllisible, GardeLeFichierSousUnAutreNomEtLeDit) {
  DossierTemporaire d;
  fs::create_symlink("/dev/zero", d.chemin() / "journal.json");
  EXPECT_EQ(ecarter_illisible(d.chemin() / "journal.json"),
            "journal.json illisible, gardé sous " + (d.chemin() / "journal.json.illisible").string());
  EXPECT_TRUE(fs::is_symlink(d.chemin() / "journal.json.illisible"));
  EXPECT_EQ(ecarter_illisible(d.chemin() / "rien").rfind("rien illisible et non mis de côté : ", 0), 0u);
}

// A hand-off file: taken by rename, read, removed; what is not one is set aside and the next
// hand-off still gets through.
TEST(PrendreFichierDepose, LitRetireOuMetDeCote) {
  DossierTemporaire d;
  const fs::path depot = d.chemin() / "lien-entrant", pris = d.chemin() / "lien-entrant.7.pris";
  auto utf8 = [](std::string_view t) { return t.find('\xff') == std::string_view::npos; };
  EXPECT_FALSE(prendre_fichier_depose(depot, pris, 4096, utf8));
  std::ofstream(depot) << "vartel://auth?code=1";
  EXPECT_EQ(prendre_fichier_depose(depot, pris, 4096, utf8), "vartel://auth?code=1");
  EXPECT_TRUE(noms(d.chemin()).empty());
  struct Cas {
    const char* nom;
    std::function<void(const fs::path&)> poser;
  };
  const Cas cas[] = {
      {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
      {"dehors", [](const fs::path& f) { fs::create_symlink("/etc/hostname", f); }},
      {"dossier", [](const fs::path& f) { fs::create_directory(f); }},
      {"grand", [](const fs::path& f) { std::ofstream(f) << std::string(4097, 'x'); }},
      {"refuse", [](const fs::path& f) { std::ofstream(f) << "\xff"; }},
  };
  for (const auto& c : cas) {
    c.poser(depot);
    EXPECT_FALSE(prendre_fichier_depose(depot, pris, 4096, utf8)) << c.nom;
    EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"lien-entrant.illisible"}) << c.nom;
    fs::remove_all(d.chemin() / "lien-entrant.illisible");
    std::ofstream(depot) << "suivant";
    EXPECT_EQ(prendre_fichier_depose(depot, pris, 4096, utf8), "suivant") << c.nom;
  }
  // Something left at the claim name does not stop the next hand-off, even when the file
  // read last under that name is still alive elsewhere (so the folder cannot reuse its inode).
  DossierTemporaire ailleurs;
  std::ofstream(depot) << "avant";
  fs::create_hard_link(depot, ailleurs.chemin() / "garde");
  EXPECT_EQ(prendre_fichier_depose(depot, pris, 4096, utf8), "avant");
  fs::create_directory(pris);
  std::ofstream(depot) << "encore";
  EXPECT_EQ(prendre_fichier_depose(depot, pris, 4096, utf8), "encore");
  EXPECT_EQ(noms(d.chemin()), std::set<std::string>{"lien-entrant.illisible"});
}

TEST(CreerDossierPrive, CreeLesParentsEtResserreLeDossier) {
  DossierTemporaire d;
  fs::path cible = d.chemin() / "brumelis" / "Vartel" / "data";
  ASSERT_TRUE(creer_dossier_prive(cible).ok());
  EXPECT_EQ(fs::status(cible).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::permissions(cible, fs::perms::all);
  ASSERT_TRUE(creer_dossier_prive(cible).ok());
  EXPECT_EQ(fs::status(cible).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(d.chemin() / "fichier") << "x";
  EXPECT_FALSE(creer_dossier_prive(d.chemin() / "fichier").ok());
  EXPECT_FALSE(creer_dossier_prive(d.chemin() / "fichier" / "sous").ok());
}

}  // namespace

// A second name of a file, put in place by a rename: the old file at that name stays whole
// for whoever has it open. Across file systems it is refused and the name keeps its file.
TEST(RemplacerParLienDur, DeuxNomsUnFichierOuRefusSansRienToucher) {
  DossierTemporaire d;
  const fs::path source = d.chemin() / "source", cible = d.chemin() / "cible";
  std::ofstream(source) << "neuf";
  std::ofstream(cible) << "ancien";
  std::ifstream ouvert(cible);
  ASSERT_TRUE(remplacer_par_lien_dur(source, cible).ok());
  EXPECT_TRUE(meme_fichier(source, cible));
  EXPECT_EQ(fs::hard_link_count(source), 2u);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ouvert), {}), "ancien");
  EXPECT_EQ(noms(d.chemin()), (std::set<std::string>{"source", "cible"}));

  struct stat tmp {}, shm {};
  if (::stat(d.chemin().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev)
    GTEST_SKIP() << "pas d'autre système de fichiers sous /dev/shm";
  const fs::path loin = fs::path("/dev/shm") / ("vartel-lien-" + std::to_string(::getpid()));
  std::ofstream(loin) << "loin";
  const auto refuse = remplacer_par_lien_dur(loin, cible);
  fs::remove(loin);
  EXPECT_FALSE(refuse.ok());
  EXPECT_EQ(contenu(cible), "neuf");
  EXPECT_EQ(noms(d.chemin()), (std::set<std::string>{"source", "cible"}));
}
