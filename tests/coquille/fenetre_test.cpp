// The window's view logic without a display: view records and the view tick
// with real channels and the journal in the tests' private data folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "fenetre/ecran.h"
#include "fenetre/vues/etapes.h"
#include "fenetre/etats.h"
#include "fenetre/vues/zone_capture.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using namespace std::chrono_literals;
using vartel::plateforme::Point;

TEST(Vues, TaillesEtTitres) {
  EXPECT_EQ(nom_vue(Vue::question), "question");
  EXPECT_EQ(nom_vue(Vue::visite), "visite");
  EXPECT_EQ(taille_vue(Vue::reglages), taille_vue(Vue::compte));
  EXPECT_EQ(taille_vue(Vue::traduire), (Point{460, 440}));
  EXPECT_EQ(titre_ecran(EtatEcran::nouveau(Vue::compte)), "Compte");
  EXPECT_EQ(titre_ecran(EtatEcran::nouveau(Vue::accueil)), "Bienvenue");
  auto visite = EtatEcran::nouveau(Vue::visite);
  EXPECT_EQ(taille_fenetre(visite, Vue::visite), (Point{560, 660}));
  // The window's height follows the bubble between two bounds: 120 is raised to 200, 300 stays 300
  // with no margin added, and 900 is cut to 660. The width stays at 560.
  for (auto [bulle, hauteur] : {std::pair{120.0f, 200.0f}, {300.0f, 300.0f}, {900.0f, 660.0f}}) {
    visite.si<Visite>()->hauteur_bulle = bulle;
    EXPECT_EQ(taille_fenetre(visite, Vue::visite), (Point{560, hauteur}));
  }
  EXPECT_EQ(taille_fenetre(EtatEcran::nouveau(Vue::corriger), Vue::corriger), (Point{440, 360}));
}

TEST(Vues, EtatsNeufs) {
  auto v = EtatEcran::nouveau(Vue::visite);
  ASSERT_EQ(v.si<Visite>()->etapes.size(), 4u);
  EXPECT_EQ(v.si<Visite>()->etapes[3].texte,
            "À toi : sélectionne une phrase dans ton navigateur ou ta messagerie, puis fais Ctrl+Alt+Shift+C.");
  EXPECT_EQ(v.si<Visite>()->etapes[2].vue, static_cast<uint8_t>(Vue::compte));
  EXPECT_EQ(v.si<Visite>()->etapes[3].vue, kAucuneVue);
  // Values 0 to 10 must each build a state that reports the same view. A view numbered 11 or more
  // is not covered until this bound is raised.
  for (uint8_t i = 0; i < 11; ++i) EXPECT_EQ(EtatEcran::nouveau(static_cast<Vue>(i)).vue(), static_cast<Vue>(i));

  // Without the keyboard only while a request runs.
  auto [envoi, recepteur] = vartel::canal<Evenement>();
  auto c = EtatEcran::nouveau(Vue::corriger);
  EXPECT_FALSE(c.sans_clavier());
  c.si<EtatCorriger>()->en_cours = true;
  EXPECT_FALSE(c.sans_clavier());  // the answer is in
  c.si<EtatCorriger>()->recepteur.emplace(std::move(recepteur));
  EXPECT_TRUE(c.sans_clavier());
  auto [envoi_t, recepteur_t] = vartel::canal<Evenement>();
  auto t = EtatEcran::nouveau(Vue::traduire);
  t.si<EtatTraduire>()->en_cours = true;
  t.si<EtatTraduire>()->recepteur.emplace(std::move(recepteur_t));
  EXPECT_FALSE(t.sans_clavier());  // typed, not captured
  // Flag and receiver are already set here, so the capture origin alone turns the answer:
  // translation needs three conditions where correction needs two.
  t.si<EtatTraduire>()->depuis_capture = true;
  EXPECT_TRUE(t.sans_clavier());
}

// ---- view tick

class Tic : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, but the last share and the journal on disk outlive
  // it. Both are cleared here, or a test's counts would depend on the tests run before it.
  void SetUp() override {
    oublier_dernier_partage();
    auto d = dossier_donnees_connu();
    ASSERT_TRUE(d);
    journal = *d / "journal.json";
    fs::remove(journal);
    // The lambda reads `instant` at each call, so a test moves time by assigning the field between
    // ticks.
    services.maintenant = [this] { return instant; };
    services.partage_actif = [] { return true; };
    services.envoyer_progression = [this] { ++envois; };
  }

  // A correction state whose task already sent `evenements` (and ended when `fin`).
  EtatEcran correction(std::vector<Evenement> evenements, bool fin, uint8_t langue = 0) {
    auto ecran = EtatEcran::nouveau(Vue::corriger);
    auto& c = *ecran.si<EtatCorriger>();
    // The sender is local and dies on return, while the queued events stay readable. The tick
    // therefore finds these events and then a closed channel; with `fin` false, it closes without
    // a Fin.
    auto [envoi, recepteur] = vartel::canal<Evenement>();
    for (auto& e : evenements) envoi.envoyer(std::move(e));
    if (fin) envoi.envoyer(evenement::Fin{});
    c.recepteur.emplace(std::move(recepteur));
    c.langue = langue;
    c.texte_soumis = "Il a manger une pomme.";
    return ecran;
  }

  // The text comes in two pieces that the tick must join into "Il a mangé une pomme.". The one
  // explanation is a real grammar change, enough for a journal record, unlike the capital letter
  // in ChangementsMineursPartagentSansEcrire.
  static std::vector<Evenement> reussite() {
    return {evenement::Texte{"Il a "}, evenement::Texte{"mangé une pomme."},
            evenement::Explications{{{"manger", "mangé", "Participe passé", "Après avoir.", false}}}};
  }

  // Loads the journal again from its folder at each call, so the count tells what the ticks saved,
  // not what the screen state holds.
  size_t enregistrements() { return charger_journal_phrases(journal.parent_path()).size(); }

  fs::path journal;
  ServicesTic services;
  std::chrono::steady_clock::time_point instant{std::chrono::hours(1000)};
  int envois = 0;
  ContexteFenetre fenetre;
};

// A single tick must drain the whole channel: it joins the text, drops the receiver at Fin, then
// writes one record and shares once.
TEST_F(Tic, CorrectionFinieEcritLeJournalEtPartage) {
  auto ecran = correction(reussite(), true);
  tic_ecran(ecran, fenetre, services);
  auto& c = *ecran.si<EtatCorriger>();
  EXPECT_EQ(c.resultat, "Il a mangé une pomme.");
  EXPECT_FALSE(c.recepteur);
  EXPECT_EQ(enregistrements(), 1u);
  EXPECT_EQ(envois, 1);
}

// A channel that closes without Fin counts as a failure even though the whole text came through:
// the receiver is dropped, an error is set, and nothing is recorded or shared.
TEST_F(Tic, SansFinReelleRienNEstEcrit) {
  auto ecran = correction(reussite(), false);  // the task's senders are gone, no Fin
  tic_ecran(ecran, fenetre, services);
  EXPECT_FALSE(ecran.si<EtatCorriger>()->recepteur);
  EXPECT_TRUE(ecran.si<EtatCorriger>()->erreur);
  EXPECT_EQ(enregistrements(), 0u);
  EXPECT_EQ(envois, 0);
}

// A Fin is not enough by itself. An error received before it, or a language index of 2 instead of
// the default 0, keeps both the journal and the sharing untouched.
TEST_F(Tic, ErreurOuLangueInconnueNEcriventRien) {
  auto v = reussite();
  v.push_back(evenement::Erreur{"Le service ne répond pas."});
  auto ecran = correction(v, true);
  tic_ecran(ecran, fenetre, services);
  auto inconnue = correction(reussite(), true, 2);
  tic_ecran(inconnue, fenetre, services);
  EXPECT_EQ(enregistrements(), 0u);
  EXPECT_EQ(envois, 0);
}

TEST_F(Tic, UnSeulEnvoiParTranche600Secondes) {
  // The share at 0 s goes out, the one at 599 s is held back, and the one at 600 s goes out, which
  // makes two. The attempt held back must not restart the interval, or 600 s would come only 1 s
  // after it and the count would stay at 1.
  for (auto decalage : {0s, 599s, 600s}) {
    auto ecran = correction(reussite(), true);
    auto debut = std::chrono::steady_clock::time_point{std::chrono::hours(1000)};
    instant = debut + decalage;
    tic_ecran(ecran, fenetre, services);
  }
  EXPECT_EQ(envois, 2);
}

// The only change is a capital letter, so no record is written, yet the finished correction still
// counts for sharing.
TEST_F(Tic, ChangementsMineursPartagentSansEcrire) {
  auto ecran = correction({evenement::Explications{{{"paris", "Paris", "Majuscule", "Nom propre.", false}}}}, true);
  tic_ecran(ecran, fenetre, services);
  EXPECT_EQ(enregistrements(), 0u);
  EXPECT_EQ(envois, 1);
}

TEST_F(Tic, QuestionEtTraduction) {
  auto q = EtatEcran::nouveau(Vue::question);
  auto [envoi, recepteur] = vartel::canal<Evenement>();
  envoi.envoyer(evenement::Texte{"perdu"});  // no Reponse item yet: dropped
  q.si<EtatQuestion>()->historique.push_back(evenement::Texte{"Pourquoi ?"});
  q.si<EtatQuestion>()->recepteur.emplace(std::move(recepteur));
  tic_ecran(q, fenetre, services);
  // The answer item is added only after the first tick has consumed "perdu"; added earlier, it
  // would have collected that text too. The next text then goes into this item, so the history
  // keeps two entries.
  q.si<EtatQuestion>()->historique.push_back(evenement::Reponse{""});
  envoi.envoyer(evenement::Texte{"Parce que."});
  envoi.envoyer(evenement::Fin{});
  tic_ecran(q, fenetre, services);
  auto& h = q.si<EtatQuestion>()->historique;
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(std::get<evenement::Reponse>(h[1]).texte, "Parce que.");
  EXPECT_FALSE(q.si<EtatQuestion>()->recepteur);
}

// An answer that ended without any text says so, as translate and rephrase do; a table, a
// text or the service's own error does not.
TEST_F(Tic, QuestionSansTexteLeDit) {
  // One row: the history before the tick, the events waiting in the channel, and the error
  // expected afterwards, empty when there should be none.
  struct Cas {
    std::vector<Evenement> historique;
    std::vector<Evenement> recus;
    std::optional<std::string> erreur;
  };
  const std::string vide = "Le service n'a rendu aucun texte. Réessaie.";
  const vartel::core::ConjugationTable table{"prendre", {}};
  const std::vector<Cas> cas = {
      {{evenement::Texte{"Pourquoi ?"}, evenement::Reponse{""}}, {evenement::Texte{" \n"}, evenement::Fin{}}, vide},
      {{evenement::Texte{"conjugue prendre"}}, {evenement::Fin{}}, vide},
      {{evenement::Texte{"conjugue prendre"}}, {evenement::Conjugaison{table}, evenement::Fin{}}, std::nullopt},
      {{evenement::Texte{"Pourquoi ?"}, evenement::Reponse{""}}, {evenement::Texte{"Parce que."}, evenement::Fin{}},
       std::nullopt},
      {{evenement::Texte{"Pourquoi ?"}, evenement::Reponse{""}},
       {evenement::Erreur{"Service indisponible."}, evenement::Fin{}}, "Service indisponible."},
      // An earlier answer is no answer to the last question.
      {{evenement::Texte{"Un ?"}, evenement::Reponse{"Oui."}, evenement::Texte{"Deux ?"}, evenement::Reponse{""}},
       {evenement::Fin{}}, vide},
  };
  for (std::size_t i = 0; i < cas.size(); ++i) {
    const Cas& c = cas[i];
    auto q = EtatEcran::nouveau(Vue::question);
    // Here the sender is still alive during the tick, unlike in `correction()`, so it is the Fin
    // that releases the receiver and not a closed channel.
    auto [envoi, recepteur] = vartel::canal<Evenement>();
    q.si<EtatQuestion>()->historique = c.historique;
    q.si<EtatQuestion>()->recepteur.emplace(std::move(recepteur));
    for (const auto& ev : c.recus) envoi.envoyer(ev);
    tic_ecran(q, fenetre, services);
    EXPECT_FALSE(q.si<EtatQuestion>()->recepteur);
    EXPECT_EQ(q.si<EtatQuestion>()->erreur, c.erreur) << "cas " << i;
  }
}

// A reading made only of blanks counts as no text: the error is set and `recepteur`, which is
// separate from `recepteur_ocr`, stays empty because no further request follows.
TEST_F(Tic, ImageSansTexteReconnu) {
  auto ecran = EtatEcran::nouveau(Vue::image);
  auto [envoi, recepteur] = vartel::canal<ResultatOcr>();
  envoi.envoyer(std::string("  \n"));
  ecran.si<EtatImage>()->recepteur_ocr.emplace(std::move(recepteur));
  tic_ecran(ecran, fenetre, services);
  EXPECT_EQ(ecran.si<EtatImage>()->erreur, "Aucun texte reconnu dans cette image.");
  EXPECT_FALSE(ecran.si<EtatImage>()->recepteur);
}

}  // namespace

namespace {

TEST(Entree, CanalDeLaFenetreCapturee) {
  using vartel::coquille::FenetreCapturee;
  // The struct takes the title first and the executable second, the reverse of this lambda's
  // parameters. Both are optional strings, so swapping them would still compile.
  auto canal = [](std::optional<std::string> exe, std::optional<std::string> titre) {
    return vartel::coquille::canal_de_fenetre(FenetreCapturee{std::move(titre), std::move(exe)});
  };
  EXPECT_EQ(canal("OUTLOOK.EXE", std::nullopt), vartel::core::Channel::Mail);
  EXPECT_EQ(canal("firefox", "WhatsApp Web"), vartel::core::Channel::Whatsapp);
  EXPECT_EQ(canal(std::nullopt, "Folklore"), vartel::core::Channel::Mail);
  EXPECT_EQ(canal("geany", "notes"), vartel::core::Channel::Libre);
  // No captured window at all gives the same channel as a window that matches nothing, such as
  // "geany" above.
  EXPECT_EQ(vartel::coquille::canal_de_fenetre(std::nullopt), vartel::core::Channel::Libre);
}

// Entering with a blank selection starts no request and puts the focus in the input. Launching
// explicitly on that same state is refused too, with the reason in the window's status and
// `en_cours` left false.
TEST(Entree, TexteBlancSeulementSurLaLigneDEtat) {
  using namespace vartel::coquille;
  ContexteFenetre fenetre;
  auto ecran = EtatEcran::nouveau(Vue::corriger);
  entrer_ecran(ecran, fenetre, "  \n");
  EXPECT_TRUE(ecran.si<EtatCorriger>()->focus_saisie);
  EXPECT_FALSE(ecran.si<EtatCorriger>()->recepteur);
  lancer_corriger(*ecran.si<EtatCorriger>(), fenetre);
  EXPECT_EQ(fenetre.statut, "Rien à corriger.");
  EXPECT_FALSE(ecran.si<EtatCorriger>()->en_cours);
}

}  // namespace

namespace {

// Each pixel carries its own position, column in red and row in green, so a crop's first pixel
// tells where it was cut. The values wrap at 256: column 299 holds 43.
vartel::ImageRgba damier(uint32_t l, uint32_t h) {
  vartel::ImageRgba i;
  i.largeur = l;
  i.hauteur = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < l; ++x)
      i.pixels.insert(i.pixels.end(), {uint8_t(x), uint8_t(y), 0, 255});
  return i;
}

TEST(Zone, RecadrageALEchelleEtBornes) {
  using namespace vartel::coquille;
  using vartel::plateforme::Point;
  auto image = damier(300, 150);
  // 150 % scale: the overlay is 200 x 100 points over 300 x 150 pixels.
  auto r = recadrer(image, {10, 20}, {110, 60}, {0, 0}, {200, 100});
  // 300 pixels over 200 points is a factor of 1.5, so the 100 by 40 points traced become 150 by 60
  // pixels.
  EXPECT_EQ(r.largeur, 150u);
  EXPECT_EQ(r.hauteur, 60u);
  EXPECT_EQ(r.pixels[0], 15);  // first pixel is column 15, row 30
  EXPECT_EQ(r.pixels[1], 30);
  // Released outside: clamped to the image.
  auto bord = recadrer(image, {150, 50}, {400, -30}, {0, 0}, {200, 100});
  // The press at x 150 is column 225, and 300 - 225 leaves 75 columns. The drag goes upward from y
  // 50 to y -30, so the corners must be put in order first; 80 points make 120 rows.
  EXPECT_EQ(bord.largeur, 75u);
  EXPECT_EQ(bord.hauteur, 120u);  // the span still counts from above the image
  // A drag with no width gives an empty image rather than a failure.
  EXPECT_EQ(recadrer(image, {10, 10}, {10, 50}, {0, 0}, {200, 100}).largeur, 0u);
}

// The bound is inclusive: 8 by 8 passes, while 7 by 200 is refused however tall it is. Each call
// gets a new state, so the first error cannot show up in the second check.
TEST(Zone, HuitPixelsAuMoins) {
  using namespace vartel::coquille;
  EtatImage e;
  EXPECT_FALSE(zone_choisie(e, damier(7, 200)));
  EXPECT_TRUE(e.sans_image);
  EXPECT_EQ(e.erreur, "Zone trop petite : trace un rectangle autour du texte.");
  EtatImage f;
  EXPECT_TRUE(zone_choisie(f, damier(8, 8)));
  EXPECT_FALSE(f.erreur);
}

}  // namespace
