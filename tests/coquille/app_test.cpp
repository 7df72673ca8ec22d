// The per-frame update in a headless GUI context, with a window that records its commands
// and the desktop doubles.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <thread>

#include "donnees/donnees.h"
#include "cadres_app.h"
#include "donnees/reglages.h"
#include "fenetre/app.h"
#include "fenetre_enregistreuse.h"
#include "vartel/essais/rendu_logiciel.h"
#include "vartel/essais/essais.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/theme.h"
#include "vartel/maj/etat_maj.h"
#include "vartel/plateforme/test/doubles_bureau.h"
#include "vartel/essais/cadres.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::essais::FenetreEnregistreuse;
using vartel::plateforme::Point;

class Cadres : public vartel::coquille::test::CadresApp {
 protected:
  Cadres() { taille_ = ImVec2(440, 360); }
  void SetUp() override {
    CadresApp::SetUp();
    (void)vartel::maj::prendre_etat_maj();
  }
};

TEST_F(Cadres, SansVueLaFenetreSeCacheAuDeuxiemeCadre) {
  creer(std::nullopt);
  cadre();
  EXPECT_FALSE(fenetre.contient("cachee"));
  EXPECT_TRUE(fenetre.contient("taille 440x360"));
  EXPECT_TRUE(fenetre.contient("titre Vartel - Correction"));
  cadre();
  EXPECT_TRUE(fenetre.contient("cachee"));
  // Hidden and idle: no frame is asked for; the loop sleeps until woken.
  EXPECT_NE(fenetre.journal.back(), "repeindre 120");
  fenetre.journal.clear();
  cadre();
  EXPECT_TRUE(std::none_of(fenetre.journal.begin(), fenetre.journal.end(),
                           [](const std::string& l) { return l.starts_with("repeindre"); }));
}

TEST_F(Cadres, CacheeLaFenetreNeDemandeQueSesEcheances) {
  creer(Vue::journal);
  cadre();
  EXPECT_EQ(fenetre.journal.back(), "repeindre 120");  // shown: the polling pace
  app->fenetre().fermer = true;
  cadre();
  EXPECT_TRUE(fenetre.contient("cachee"));
  // The zone's screenshot waits, hidden, for its deadline.
  app->lancer(Vue::image, false);
  app->ecran().si<EtatImage>()->capture = zone::Attente{std::chrono::steady_clock::now() + std::chrono::seconds(5)};
  fenetre.journal.clear();
  cadre();
  ASSERT_FALSE(fenetre.journal.empty());
  ASSERT_TRUE(fenetre.journal.back().starts_with("repeindre ")) << fenetre.journal.back();
  int ms = std::stoi(fenetre.journal.back().substr(10));
  EXPECT_TRUE(ms > 4000 && ms <= 5000) << ms;
}

TEST_F(Cadres, DemandesServiesDansLOrdreEtFenetreAuPointeur) {
  creer(std::nullopt);
  envoi_demandes->envoyer("journal");
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::journal);
  EXPECT_TRUE(fenetre.contient("titre Vartel - Journal d'apprentissage"));
  envoi_demandes->envoyer("reglages");
  envoi_demandes->envoyer("Journal");  // not a view name: an empty correction, after the other
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::corriger);
  EXPECT_TRUE(fenetre.contient("position 200,100"));  // pointer / pixels per point
  EXPECT_TRUE(fenetre.contient("visible"));
  EXPECT_TRUE(fenetre.contient("focus"));
  cadre();
  EXPECT_FALSE(fenetre.contient("cachee"));  // the show cancelled the start's hide
}

TEST_F(Cadres, UneVueAuClavierApresUneSansActivationPrendLeFocus) {
  creer(Vue::corriger);
  auto [envoi, recepteur] = vartel::canal<Evenement>();
  app->ecran().si<EtatCorriger>()->en_cours = true;
  app->ecran().si<EtatCorriger>()->recepteur.emplace(std::move(recepteur));
  cadre();
  EXPECT_TRUE(fenetre.contient("sans-activation"));
  app->lancer(Vue::question, true);
  fenetre.journal.clear();
  cadre();
  auto rang = [&](const std::string& c) {
    return std::find(fenetre.journal.begin(), fenetre.journal.end(), c) - fenetre.journal.begin();
  };
  ASSERT_TRUE(fenetre.contient("focus"));
  EXPECT_LT(rang("activation"), rang("visible"));
  EXPECT_LT(rang("visible"), rang("focus"));
}

// The panel of a correction under way over a captured text leaves the keyboard to the
// application whose text it corrects: each time it is shown, its no-activation style comes
// before the show, no focus is asked, and the style stays while the request runs.
TEST_F(Cadres, PanneauDUneCorrectionEnCoursSansFocusNiActivation) {
  capturee = FenetreCapturee{"Éditeur", "editeur", GenreFenetre::Lisible};
  creer(std::nullopt);
  cadre();
  for (int fois = 0; fois < 2; ++fois) {
    app->lancer(Vue::corriger, true);
    auto [envoi, recepteur] = vartel::canal<Evenement>();
    app->ecran().si<EtatCorriger>()->en_cours = true;
    app->ecran().si<EtatCorriger>()->recepteur.emplace(std::move(recepteur));
    fenetre.journal.clear();
    cadre();
    const auto rang = [&](const std::string& c) {
      return std::find(fenetre.journal.begin(), fenetre.journal.end(), c) - fenetre.journal.begin();
    };
    ASSERT_TRUE(fenetre.contient("visible")) << fois;
    ASSERT_TRUE(fenetre.contient("sans-activation")) << fois;
    EXPECT_LT(rang("sans-activation"), rang("visible")) << fois;
    EXPECT_FALSE(fenetre.contient("focus")) << fois;
    fenetre.journal.clear();
    for (int n = 0; n < 3; ++n) cadre();
    EXPECT_FALSE(fenetre.contient("focus")) << fois;
    EXPECT_FALSE(fenetre.contient("activation")) << fois;
    app->fenetre().fermer = true;
    cadre();
  }
}

// Over a captured text the panel does not take the keyboard: its two keys are grabbed for
// the desktop, reach the frame as keys of the panel, and are given back when it hides.
TEST_F(Cadres, TouchesDuPanneauSaisiesPendantQuIlEstMontreSansLeClavier) {
  capturee = FenetreCapturee{"Éditeur", "editeur", GenreFenetre::Lisible};
  creer(std::nullopt, true);
  cadre();
  app->lancer(Vue::corriger, true);
  cadre();
  ASSERT_TRUE(fenetre.contient("visible"));
  auto appels = [&] {
    return std::vector<std::string>(facilite->appels.begin() + 5, facilite->appels.end());  // after the gestures
  };
  EXPECT_EQ(appels(), (std::vector<std::string>{"+control+Enter", "+Escape"}));
  ASSERT_TRUE(facilite->presser({0, "Escape"}));
  cadre();
  EXPECT_TRUE(fenetre.contient("cachee"));
  EXPECT_EQ(appels(), (std::vector<std::string>{"+control+Enter", "+Escape", "-control+Enter", "-Escape"}));
}

// Once the panel itself has the keyboard (clicked), its keys come to it as to any window:
// the grabs are given back to the desktop, and taken again when it loses the keyboard.
TEST_F(Cadres, TouchesDuPanneauRenduesTantQuIlALeClavier) {
  capturee = FenetreCapturee{"Éditeur", "editeur", GenreFenetre::Lisible, "Bonjour"};
  creer(std::nullopt, true);
  cadre();
  app->lancer(Vue::corriger, true);
  cadre();
  auto appels = [&] { return std::vector<std::string>(facilite->appels.begin() + 5, facilite->appels.end()); };
  ASSERT_EQ(appels(), (std::vector<std::string>{"+control+Enter", "+Escape"}));
  fenetre.a_le_clavier = true;
  cadre();
  EXPECT_EQ(appels(), (std::vector<std::string>{"+control+Enter", "+Escape", "-control+Enter", "-Escape"}));
  EXPECT_EQ(facilite->enregistres.size(), 5u);  // the gestures' own
  fenetre.a_le_clavier = false;
  cadre();
  EXPECT_EQ(facilite->enregistres.size(), 7u);
}

// A translation of a captured text leaves the keyboard to its source only while its
// request runs: once the answer is in, the panel takes the keyboard again when clicked.
TEST_F(Cadres, TraductionDUnTexteCaptureRendLActivationASaFin) {
  capturee = FenetreCapturee{"Éditeur", "editeur", GenreFenetre::Lisible, "Bonjour"};
  selection = "Bonjour";
  creer(std::nullopt);
  cadre();
  app->lancer(Vue::traduire, true);
  auto& e = *app->ecran().si<EtatTraduire>();
  ASSERT_TRUE(e.depuis_capture);
  auto [envoi, recepteur] = vartel::canal<Evenement>();
  e.en_cours = true;
  e.recepteur.emplace(std::move(recepteur));
  fenetre.journal.clear();
  cadre();
  EXPECT_TRUE(fenetre.contient("sans-activation"));
  EXPECT_FALSE(fenetre.contient("focus"));
  envoi.envoyer(Evenement{evenement::Texte{"Hello"}});
  envoi.envoyer(Evenement{evenement::Fin{}});
  fenetre.journal.clear();
  cadre();
  EXPECT_FALSE(e.recepteur);
  EXPECT_TRUE(fenetre.contient("activation"));
}

// While the settings view captures a combination, the gestures' grabs are let go, so their
// keys reach the capture: a gesture's own combination captured for another one opens no
// gesture over the settings and is refused with its conflict, the capture going on; the
// grabs come back once it ends, and while the window does not have the keyboard.
TEST_F(Cadres, UneCaptureLacheLesRaccourcisDesGestesEtSonConflitEstDit) {
  creer(Vue::reglages, true);
  fenetre.a_le_clavier = true;
  cadre();
  const auto pris = facilite->enregistres;
  ASSERT_EQ(pris.size(), 5u);
  app->ecran().si<EtatReglages>()->geste_capte = static_cast<uint8_t>(Geste::traduire);
  cadre();
  EXPECT_TRUE(facilite->enregistres.empty());
  EXPECT_FALSE(facilite->presser(raccourci_geste(Geste::corriger, {})));  // nothing grabbed any more
  fenetre.a_le_clavier = false;
  cadre();
  EXPECT_EQ(facilite->enregistres, pris);
  fenetre.a_le_clavier = true;
  cadre();
  EXPECT_TRUE(facilite->enregistres.empty());
  app->touche({"KeyC", true, true, true, false, false});  // Ctrl+Alt+Shift+C, corriger's
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::reglages);
  const auto& r = *app->ecran().si<EtatReglages>();
  EXPECT_EQ(r.geste_capte, static_cast<uint8_t>(Geste::traduire));
  EXPECT_EQ(r.erreur_raccourci, "Ctrl+Alt+Shift+C est déjà pris par Corriger la sélection");
  EXPECT_TRUE(facilite->enregistres.empty());
  app->touche({"Escape"});
  cadre();
  EXPECT_EQ(app->ecran().si<EtatReglages>()->geste_capte, 255);
  EXPECT_EQ(facilite->enregistres, pris);
  EXPECT_EQ(app->vue_courante(), Vue::reglages);  // Escape only ended the capture
  EXPECT_EQ(raccourci_geste(Geste::traduire, reglages_actuels().raccourcis), raccourci_defaut(Geste::traduire));
}

TEST_F(Cadres, UnGesteSurNotrePanneauGardeLaMemeVueEtOuvreUneAutreVide) {
  creer(Vue::corriger);
  app->ecran().si<EtatCorriger>()->texte = "déjà là";
  notre_fenetre = true;
  app->lancer(Vue::corriger, true);
  EXPECT_EQ(app->ecran().si<EtatCorriger>()->texte, "déjà là");
  app->lancer(Vue::traduire, true);
  EXPECT_EQ(app->vue_courante(), Vue::traduire);
  EXPECT_FALSE(app->fenetre().capturee);
}

TEST_F(Cadres, EtatDesMisesAJourRouteVersLaLigneOuLAvis) {
  creer(Vue::reglages);
  vartel::maj::noter_etat_maj("Vartel est à jour.");
  cadre();
  EXPECT_EQ(app->fenetre().statut, "Vartel est à jour.");
  vartel::maj::noter_etat_maj("Vartel 0.12.0 est pret : redemarrer pour mettre a jour.");
  cadre();
  EXPECT_EQ(app->avis_maj(), "Vartel 0.12.0 est pret : redemarrer pour mettre a jour.");
  cadre();
  EXPECT_TRUE(app->avis_maj());  // it stays
}

// A status belongs to the view it was said in: the next view opens without it, whether it
// reads a selection or not.
TEST_F(Cadres, LaLigneDEtatRepartAVideAChaqueVue) {
  creer(Vue::corriger);
  cadre();
  struct Cas {
    const char* avant;
    Vue vue;
    bool capture;
  };
  for (const Cas& c : {Cas{"Remplace.", Vue::reglages, false}, Cas{STATUT_TERMINAL, Vue::corriger, true},
                       Cas{"Copie.", Vue::journal, true}}) {
    SCOPED_TRACE(c.avant);
    app->fenetre().statut = c.avant;
    app->fenetre().capturee = FenetreCapturee{};
    app->lancer(c.vue, c.capture);
    EXPECT_FALSE(app->fenetre().statut);
    EXPECT_FALSE(app->fenetre().capturee);
    cadre();
    EXPECT_FALSE(app->fenetre().statut);
  }
}

// A check asked from the tray while the panel is hidden answers at once in a notice, not on
// the status line of whichever view opens next; with no notice service, the line keeps it.
TEST_F(Cadres, MiseAJourDemandeeFenetreCacheeAnnonceeParNotification) {
  std::vector<vartel::plateforme::Notification> notices;
  bool service = true;
  services_app.notifier = [&](const vartel::plateforme::Notification& n) -> vartel::Resultat<void> {
    if (!service) return vartel::echec(std::string("pas de service"));
    notices.push_back(n);
    return {};
  };
  creer(std::nullopt);
  cadre();
  cadre();
  ASSERT_TRUE(fenetre.contient("cachee"));
  vartel::maj::noter_etat_maj("Vartel est à jour.");
  cadre();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].titre, "Mises à jour");
  EXPECT_EQ(notices[0].corps, "Vartel est à jour.");
  EXPECT_FALSE(app->fenetre().statut);
  service = false;
  testing::internal::CaptureStderr();
  vartel::maj::noter_etat_maj("Mise à jour impossible : service injoignable");
  cadre();
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(app->fenetre().statut, "Mise à jour impossible : service injoignable");
}

TEST_F(Cadres, CadreDeLaZoneSeulement) {
  creer(Vue::image);
  app->ecran().si<EtatImage>()->capture = zone::Selection{};
  fenetre.journal.clear();
  cadre();
  EXPECT_EQ(fenetre.journal.back(), "repeindre 30");
  EXPECT_FALSE(fenetre.contient("repeindre 120"));
}

TEST_F(Cadres, RaccourciPresseOuvreLeGesteEtChangementsReenregistres) {
  creer(std::nullopt, true);
  facilite->presser(raccourci_geste(Geste::question, {}));
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::question);
  app->raccourcis_en_attente().poster({Geste::corriger, *lire_raccourci("alt+KeyK")});
  app->raccourcis_en_attente().poster({Geste::traduire, raccourci_geste(Geste::question, {})});  // held by question
  cadre();
  EXPECT_EQ(libelle_geste_menu(Geste::corriger, app->raccourcis()), "Corriger la sélection    Alt+K");
  auto erreurs = app->raccourcis()->erreurs.copie();
  EXPECT_EQ(erreurs.count(Geste::corriger), 0u);
  EXPECT_EQ(erreurs[Geste::traduire], "Ctrl+Alt+Shift+E est déjà pris par Poser une question");
}

TEST_F(Cadres, EchapCacheLaFenetreSaufPendantUneCapture) {
  creer(Vue::reglages);
  app->ecran().si<EtatReglages>()->geste_capte = 0;
  app->touche({"Escape"});
  fenetre.journal.clear();
  cadre();
  EXPECT_FALSE(fenetre.contient("cachee"));
  app->ecran().si<EtatReglages>()->geste_capte = 255;
  app->touche({"Escape"});
  cadre();
  EXPECT_TRUE(fenetre.contient("cachee"));
}

// ---- the zone capture, from the gesture to the traced zone

class CadresZone : public Cadres {
 protected:
  void SetUp() override {
    Cadres::SetUp();
    services_app.tic.maintenant = [this] { return instant; };
    services_app.tic.capturer_bureau = [this] { return bureau; };
    services_app.ecran.lancer_ocr = [this](EtatImage&, ContexteFenetre&, vartel::ImageRgba i) {
      lues.push_back(std::to_string(i.largeur) + "x" + std::to_string(i.hauteur));
    };
    services_app.ecran.lire_presse_papiers = [this](EtatImage& e, ContexteFenetre&) {
      lues.push_back("presse-papiers");
      e.sans_image = true;
    };
    vartel::ImageRgba image;
    image.largeur = 300;
    image.hauteur = 150;
    image.pixels.assign(300 * 150 * 4, 255);
    bureau = image;
  }
  // The gesture, then the frames up to the overlay.
  void jusqu_a_la_superposition() {
    creer(Vue::image);
    cadre();
    instant = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    fenetre.journal.clear();
    cadre();
    ASSERT_TRUE(std::holds_alternative<zone::Selection>(etat().capture));
    // The window now covers the desktop: 300 x 150 pixels at 1.5 pixels per point.
    ImGui::GetIO().DisplaySize = ImVec2(200, 100);
  }
  void souris(float x, float y, bool bas) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = bas;
    cadre();
  }
  EtatImage& etat() { return *app->ecran().si<EtatImage>(); }
  size_t rang(const std::string& commande) const {
    return std::find(fenetre.journal.begin(), fenetre.journal.end(), commande) - fenetre.journal.begin();
  }

  std::chrono::steady_clock::time_point instant = std::chrono::steady_clock::now();
  vartel::Resultat<vartel::ImageRgba> bureau = vartel::ImageRgba{};
  std::vector<std::string> lues;
};

TEST_F(CadresZone, LeGesteCacheLaFenetreEtLaSuperpositionVientApresLEcheance) {
  creer(Vue::image);
  EXPECT_TRUE(fenetre.contient("cachee"));
  EXPECT_TRUE(fenetre.contient("repeindre 350"));
  fenetre.journal.clear();
  cadre();
  EXPECT_FALSE(fenetre.contient("visible"));  // not shown at the pointer: it would be on the copy
  EXPECT_TRUE(fenetre.contient("repeindre 50"));
  EXPECT_TRUE(std::holds_alternative<zone::Attente>(etat().capture));
  instant = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  fenetre.journal.clear();
  cadre();
  ASSERT_TRUE(std::holds_alternative<zone::Selection>(etat().capture));
  EXPECT_LT(rang("position 0,0"), rang("taille 200x100"));
  EXPECT_LT(rang("taille 200x100"), rang("plein"));
  EXPECT_LT(rang("plein"), rang("visible"));
  EXPECT_LT(rang("visible"), rang("focus"));
  EXPECT_LT(rang("focus"), fenetre.journal.size());
  EXPECT_EQ(fenetre.journal.back(), "repeindre 30");
}

TEST_F(CadresZone, CopieDuBureauRefuseeLaFenetreRevientAvecLErreur) {
  bureau = vartel::echec(std::string("copie du bureau refusee : BadMatch"));
  creer(Vue::image);
  instant = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  fenetre.journal.clear();
  cadre();
  EXPECT_TRUE(std::holds_alternative<zone::Aucune>(etat().capture));
  EXPECT_EQ(etat().erreur, "Capture impossible : copie du bureau refusee : BadMatch");
  EXPECT_TRUE(fenetre.contient("visible"));
}

TEST_F(CadresZone, GlisserRecadreALEchelleQuitteEtLitLaZone) {
  jusqu_a_la_superposition();
  souris(10, 20, false);
  souris(10, 20, true);
  souris(60, 40, true);
  EXPECT_EQ(etat().capture.index(), 2u);
  auto& s = std::get<zone::Selection>(etat().capture);
  EXPECT_EQ(s.debut, (Point{10, 20}));
  EXPECT_EQ(s.fin, (Point{60, 40}));
  EXPECT_NE(s.texture, 0u);
  souris(110, 60, true);
  fenetre.journal.clear();
  souris(110, 60, false);
  EXPECT_TRUE(std::holds_alternative<zone::Aucune>(etat().capture));
  EXPECT_EQ(lues, std::vector<std::string>{"150x60"});
  EXPECT_LT(rang("fenetre"), rang("sans-decorations"));
  EXPECT_LT(rang("sans-decorations"), fenetre.journal.size());
  fenetre.journal.clear();
  cadre();
  EXPECT_TRUE(fenetre.contient("taille 460x440"));  // the view's size again
  EXPECT_FALSE(fenetre.contient("cachee"));
  // Then shown as every view is: at the pointer (300, 150 pixels), raised, with the keyboard.
  EXPECT_LT(rang("taille 460x440"), rang("position 200,100"));
  EXPECT_LT(rang("position 200,100"), rang("visible"));
  EXPECT_LT(rang("visible"), rang("focus"));
  EXPECT_LT(rang("focus"), fenetre.journal.size());
}

TEST_F(CadresZone, UnClicSansGlisserOuUneZoneEtroiteNeLitRien) {
  for (float largeur : {0.0f, 4.0f}) {  // 4 points are 6 pixels
    jusqu_a_la_superposition();
    souris(50, 20, false);
    souris(50, 20, true);
    souris(50 + largeur, 80, true);
    souris(50 + largeur, 80, false);
    EXPECT_TRUE(std::holds_alternative<zone::Aucune>(etat().capture));
    EXPECT_TRUE(etat().sans_image);
    EXPECT_EQ(etat().erreur, "Zone trop petite : trace un rectangle autour du texte.");
    EXPECT_TRUE(lues.empty());
  }
}

TEST_F(CadresZone, EchapQuitteEtLitLePressePapiersSansCacherLaFenetre) {
  jusqu_a_la_superposition();
  souris(10, 20, true);
  souris(80, 60, true);
  app->touche({"Escape"});
  fenetre.journal.clear();
  souris(90, 70, false);  // the release of the same frame is not handled
  EXPECT_TRUE(std::holds_alternative<zone::Aucune>(etat().capture));
  EXPECT_EQ(lues, std::vector<std::string>{"presse-papiers"});
  EXPECT_FALSE(fenetre.contient("cachee"));
  EXPECT_TRUE(fenetre.contient("fenetre"));
  fenetre.journal.clear();
  cadre();
  EXPECT_LT(rang("position 200,100"), rang("visible"));
  EXPECT_LT(rang("visible"), rang("focus"));
  EXPECT_LT(rang("focus"), fenetre.journal.size());
}

TEST_F(CadresZone, UneAutreVueOuverteQuitteLaSuperposition) {
  jusqu_a_la_superposition();
  fenetre.journal.clear();
  envoi_demandes->envoyer("journal");
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::journal);
  EXPECT_LT(rang("fenetre"), rang("visible"));
}

TEST_F(CadresZone, LeTicRangeLaReponseDuFil) {
  struct Cas {
    vartel::Resultat<std::string> reponse;
    std::optional<std::string> erreur;
  };
  for (auto& cas : {Cas{std::string(" \n "), "Aucun texte reconnu dans cette image."},
                    Cas{vartel::echec(std::string("Image vide.")), "Image vide."}, Cas{std::string("Bonjour"), {}}}) {
    creer(Vue::question);
    app->ecran() = EtatEcran{EtatImage{}};
    auto [envoi, recepteur] = vartel::canal<ResultatOcr>();
    etat().recepteur_ocr.emplace(std::move(recepteur));
    envoi.envoyer(cas.reponse);
    cadre();
    EXPECT_FALSE(etat().recepteur_ocr);
    if (cas.erreur) {
      EXPECT_EQ(etat().erreur, cas.erreur);
      EXPECT_FALSE(etat().recepteur);
      continue;
    }
    EXPECT_EQ(etat().texte_lu, "Bonjour");
    // The request thread ends before the test does (no token here: it fails at once).
    for (int i = 0; i < 1000 && etat().recepteur; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cadre();
    }
    EXPECT_FALSE(etat().recepteur);
    EXPECT_EQ(etat().erreur, "Connecte-toi");
    EXPECT_EQ(etat().resultat, "Bonjour");  // a failed request still shows the text read
  }
}

// A clipboard image too large to read: the view says so instead of "Aucune zone choisie.",
// above both sources to try again; photographed for a look.
TEST_F(CadresZone, ImageTropGrandeLaVueLeDit) {
  vartel::essais::Environnement env;
  env.poser("VARTEL_ACCESS_CODE", "essai");  // past the sign-in gate
  creer(Vue::question);
  app->ecran() = EtatEcran{EtatImage{}};
  etat().sans_image = true;
  etat().image_trop_grande = true;
  ImGui::GetIO().DisplaySize = ImVec2(460, 440);
  cadre();
  cadre();
  const fs::path dossier(DOSSIER_IMAGES);
  fs::create_directories(dossier);
  vartel::essais::RenduLogiciel rendu;
  EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), (dossier / "image-trop-grande-essai.png").string(),
                               vartel::ecrans::palette(false).fond.vec4()));
}

TEST_F(CadresZone, UnPremierCadreTardifGardeLaTailleDuBureau) {
  creer(Vue::image);  // a slow start: the deadline has passed before the first frame
  instant = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  fenetre.journal.clear();
  cadre();
  EXPECT_TRUE(fenetre.contient("taille 200x100"));
  EXPECT_FALSE(fenetre.contient("taille 460x440"));
  // Nor does it move to the pointer (300, 150 pixels) once it covers the desktop.
  EXPECT_TRUE(fenetre.contient("position 0,0"));
  EXPECT_FALSE(fenetre.contient("position 200,100"));
}

TEST_F(Cadres, GesteALaDerniereEtapeFinitLaVisiteSansCacher) {
  const auto dossier = *dossier_donnees_connu();
  std::filesystem::create_directories(dossier);
  std::filesystem::remove(dossier / "visite-vue");
  creer(Vue::visite, true);
  app->ecran().si<Visite>()->index = 3;
  facilite->presser(raccourci_geste(Geste::traduire, {}));
  fenetre.journal.clear();
  cadre();
  EXPECT_EQ(app->vue_courante(), Vue::traduire);
  EXPECT_TRUE(std::filesystem::exists(dossier / "visite-vue"));
  EXPECT_FALSE(fenetre.contient("cachee"));
  std::filesystem::remove(dossier / "visite-vue");  // the later tests of this process start without it
}

}  // namespace
