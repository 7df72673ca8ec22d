/*
 * Checks that a lock on a path has one holder at a time, with the system's file locks against a
 * second process and with the in-memory version. What essayer returns holds the lock for as long
 * as it lives, so the inner blocks decide when it is released. The helper process prints one line,
 * "tenu" or "occupe", and reading that line before trying the same path puts the two processes in
 * a known order.
 */
#include <gtest/gtest.h>

#include "vartel/essais/aide_verrou.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/verrou_memoire.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::plateforme;
using vartel::essais::DossierTemporaire;
using G = IssueVerrou::Genre;

TEST(VerrouFlock, ExclutUnAutreProcessusJusquALaLiberation) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "instance.verrou";
  auto& verrous = verrous_systeme();
  {
    // Kept in a variable so that the lock lasts until the end of the block; an unnamed result
    // would give it up at the end of its statement.
    auto tenu = verrous.essayer(f);
    ASSERT_EQ(tenu.genre, G::Tenu);
    auto autre = ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {f.string()});
    ASSERT_TRUE(autre.ok()) << autre.erreur();
    EXPECT_EQ(autre->lire_ligne(), "occupe");
    EXPECT_EQ(autre->attendre().code, 0);
  }
  auto autre = ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {f.string()});
  ASSERT_TRUE(autre.ok());
  // Once this line is read the helper has the lock, so the next attempt must find it busy; after
  // attendre it has exited and the lock is free again.
  EXPECT_EQ(autre->lire_ligne(), "tenu");
  EXPECT_EQ(verrous.essayer(f).genre, G::Occupe);
  autre->attendre();
  EXPECT_EQ(verrous.essayer(f).genre, G::Tenu);
}

TEST(VerrouFlock, LeProcessusMortLibereLeVerrou) {
  DossierTemporaire d;
  fs::path f = d.chemin() / "instance.verrou";
  auto& verrous = verrous_systeme();
  {
    auto autre = ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {f.string()});
    ASSERT_TRUE(autre.ok());
    ASSERT_EQ(autre->lire_ligne(), "tenu");
    // The helper is not waited for: it still holds the lock when the block ends and its handle is
    // destroyed.
    EXPECT_EQ(verrous.essayer(f).genre, G::Occupe);
  }  // killed here
  EXPECT_EQ(verrous.essayer(f).genre, G::Tenu);
}

TEST(VerrouFlock, FichierImpossibleAOuvrir) {
  DossierTemporaire d;
  auto& verrous = verrous_systeme();
  // The parent directory does not exist, so the open itself fails. That must be told apart from a
  // lock held elsewhere, and come with a detail.
  auto issue = verrous.essayer(d.chemin() / "absent" / "instance.verrou");
  EXPECT_EQ(issue.genre, G::Illisible);
  EXPECT_FALSE(issue.detail.empty());
}

TEST(VerrouFlock, NeSuitJamaisUnLien) {
  DossierTemporaire d;
  // The link's target does not exist: an open that followed the link and created the file would
  // leave "cible" behind, which the last check looks for.
  fs::create_symlink(d.chemin() / "cible", d.chemin() / "instance.verrou");
  auto issue = verrous_systeme().essayer(d.chemin() / "instance.verrou");
  EXPECT_EQ(issue.genre, G::Illisible);
  EXPECT_FALSE(fs::exists(d.chemin() / "cible"));
}

TEST(VerrouEnMemoire, SeComporteCommeUnVerrouExclusif) {
  VerrouEnMemoire verrous;
  // Paths put in these two sets get their outcome without any holder; other paths follow the
  // ordinary rule, one holder until its result is destroyed.
  verrous.occupes.insert("/autre");
  verrous.illisibles.insert("/casse");
  EXPECT_EQ(verrous.essayer("/autre").genre, G::Occupe);
  EXPECT_EQ(verrous.essayer("/casse").genre, G::Illisible);
  {
    auto tenu = verrous.essayer("/a");
    ASSERT_EQ(tenu.genre, G::Tenu);
    EXPECT_TRUE(verrous.tenu("/a"));
    EXPECT_EQ(verrous.essayer("/a").genre, G::Occupe);
  }
  EXPECT_FALSE(verrous.tenu("/a"));
}

}  // namespace
