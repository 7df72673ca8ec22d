// The preview window's steps in a headless GUI context, with a window double that takes the
// sizes it is asked and hands back the pixels it is asked for.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>


#include <atomic>
#include <thread>

#include "vartel/essais/cadres.h"
#include "demarrage/apercu.h"
#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "donnees/services_compte.h"
#include "fenetre/app_apercu.h"
#include "service_compteur.h"
#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "donnees/services_compte.h"
#include "vartel/compte/services.h"
#include "vartel/compte/session.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/base/png.h"
#include "vartel/compte/session.h"
#include "vartel/essais/diagnostics.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/fichiers.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::ImageRgba;
using vartel::plateforme::Point;

// Builds an opaque white picture and, unless uniforme is set, lowers the first pixel's red byte to
// 10: that one byte is enough for image_uniforme to answer false. The size must not be zero in the
// non-uniform case, since the first byte is written without a check.
ImageRgba image_essai(uint32_t largeur, uint32_t hauteur, bool uniforme = false) {
  ImageRgba i;
  i.largeur = largeur;
  i.hauteur = hauteur;
  i.pixels.assign(static_cast<size_t>(largeur) * hauteur * 4, 255);
  if (!uniforme) i.pixels[0] = 10;
  return i;
}

// Only show, hide and size commands go into the journal, so its last entry is the latest of those
// whatever else was called. With one pixel per point, a size asked in points is also the size of
// the picture handed back.
class FenetreApercu final : public vartel::plateforme::CommandesFenetre {
 public:
  std::vector<std::string> journal;
  std::optional<uint64_t> capture_demandee;
  // When false, DisplaySize stays as the test set it and the request is only recorded.
  bool suit_taille = true;  // the window takes the size it is asked
  bool ferme = false;

  void fermer() override { ferme = true; }
  void visible(bool oui) override { journal.push_back(oui ? "visible" : "cachee"); }
  void position(Point) override {}
  void taille(Point p) override {
    journal.push_back("taille " + std::to_string(int(p.x)) + "x" + std::to_string(int(p.y)));
    if (suit_taille) ImGui::GetIO().DisplaySize = ImVec2(p.x, p.y);
  }
  void titre(const std::string&) override {}
  void focus() override {}
  void plein_ecran(bool) override {}
  void decorations(bool) override {}
  void sans_activation(bool) override {}
  void repeindre() override {}
  void repeindre_dans(std::chrono::milliseconds) override {}
  float pixels_par_point() const override { return 1.0f; }
  std::optional<Point> pointeur() const override { return std::nullopt; }
  vartel::PoigneeRepeindre poignee_repeindre() override { return nullptr; }
  uintptr_t televerser_texture(const ImageRgba&) override { return 1; }
  void liberer_texture(uintptr_t) override {}
  // Holds one request, the index of the step to photograph; it stays pending until rendre takes
  // it.
  void capturer(uint64_t donnee) override { capture_demandee = donnee; }

  // rfind from position 0 can only match at the start, so this is a prefix test.
  size_t tailles() const { return std::count_if(journal.begin(), journal.end(), [](auto& l) { return l.rfind("taille", 0) == 0; }); }
};

class Apercu : public vartel::essais::Cadres {
 protected:
  Apercu() { taille_ = ImVec2(440, 360); }
  void TearDown() override {
    // The app goes first, while what the base fixture set up still exists.
    app.reset();
    Cadres::TearDown();
  }
  void creer(fs::path d) {
    // Each run gets a fresh outcome, shared with the app so a test can read it after the window
    // closes: a uint32_t count of files written, or a string saying why the run stopped.
    bilan = std::make_shared<BilanApercu>();
    app = std::make_unique<AppApercu>(std::move(d), bilan, fenetre, sortie);
  }
  void cadre() {
    cadre_nu([this] { app->cadre(fenetre); });
  }
  // Frames until the window is asked for its pixels; how many it took.
  int jusqu_a_capture(int limite = 400) {
    // Counting from 1 makes the result the number of frames run, and -1 means the limit was
    // reached. The default of 400 leaves room for the 121 frames a step takes when its size never
    // comes.
    for (int n = 1; n <= limite; ++n) {
      cadre();
      if (fenetre.capture_demandee) return n;
    }
    return -1;
  }
  // The runner's answer: the pixels of the asked step, read after the frame.
  void rendre(bool uniforme = false) {
    // A request must be pending, so call this after jusqu_a_capture has succeeded. Emptying it
    // before answering makes the next jusqu_a_capture wait for the next step's request instead of
    // seeing this one.
    auto d = *std::exchange(fenetre.capture_demandee, std::nullopt);
    const ImVec2 t = ImGui::GetIO().DisplaySize;
    app->capture(d, image_essai(uint32_t(t.x), uint32_t(t.y), uniforme));
    // This frame belongs to the answer: callers check the file and the move to the next step right
    // after.
    cadre();
  }

  vartel::essais::DossierTemporaire dossier;
  FenetreApercu fenetre;
  std::ostringstream sortie;
  vartel::essais::DiagnosticsEcoutes erreurs;
  std::shared_ptr<BilanApercu> bilan;
  std::unique_ptr<AppApercu> app;
};

TEST(EtapesApercu, VingtDeuxFichiersClairPuisSombreDansLOrdreDesVues) {
  auto etapes = etapes_apercu();
  // Eleven views in two themes: indexes 0 to 10 are light, 11 to 21 repeat the same views in dark.
  ASSERT_EQ(etapes.size(), 22u);
  std::vector<std::string> noms;
  for (const auto& e : etapes) noms.push_back(nom_fichier_apercu(e));
  EXPECT_EQ(noms.front(), "corriger-clair.png");
  EXPECT_EQ(noms[3], "image-clair.png");
  EXPECT_EQ(noms[10], "visite-clair.png");
  EXPECT_EQ(noms[11], "corriger-sombre.png");
  EXPECT_EQ(noms.back(), "visite-sombre.png");
  // No two steps share a name, so no file overwrites another.
  EXPECT_EQ(std::set<std::string>(noms.begin(), noms.end()).size(), 22u);
}

TEST(ImagesApercu, PremultiplicationDefaiteEtImageUniforme) {
  struct Cas {
    std::array<uint8_t, 4> avant, apres;
  };
  // Each colour becomes colour * 255 / alpha, rounded and capped: 50 at alpha 128 gives 99.6, so
  // 100; 7 at alpha 100 gives 17.85, so 18; 200 at alpha 100 would give 510 and stops at 255.
  // Alpha 0 leaves the colours alone, as there is nothing to divide by, and alpha 255 changes
  // nothing.
  for (const Cas& c : std::vector<Cas>{{{50, 100, 0, 128}, {100, 199, 0, 128}},
                                        {{200, 7, 1, 100}, {255, 18, 3, 100}},
                                        {{9, 9, 9, 0}, {9, 9, 9, 0}},
                                        {{9, 8, 7, 255}, {9, 8, 7, 255}}}) {
    ImageRgba i{{c.avant.begin(), c.avant.end()}, 1, 1};
    sans_premultiplication(i);
    EXPECT_EQ(std::vector<uint8_t>(c.apres.begin(), c.apres.end()), i.pixels);
  }
  EXPECT_TRUE(image_uniforme(image_essai(3, 2, true)));
  EXPECT_FALSE(image_uniforme(image_essai(3, 2)));
}

TEST_F(Apercu, TailleAtteinteCaptureAuCinquiemeCadreEtAutreIndexIgnore) {
  creer(dossier.chemin());
  // Creation alone shows the window and asks for the first size, before any frame runs.
  EXPECT_EQ(fenetre.journal.front(), "visible");
  EXPECT_EQ(fenetre.journal.back(), "taille 440x360");
  EXPECT_EQ(jusqu_a_capture(), 5);
  EXPECT_EQ(*fenetre.capture_demandee, 0u);
  // Another step's pixels are not this step's.
  app->capture(7, image_essai(440, 360));
  cadre();
  EXPECT_FALSE(fs::exists(dossier.chemin() / "corriger-clair.png"));
  rendre();
  EXPECT_EQ(app->index(), 1u);
  EXPECT_EQ(sortie.str(), (dossier.chemin() / "corriger-clair.png").string() + "\n");
  auto lu = vartel::lire_png((dossier.chemin() / "corriger-clair.png").string());
  ASSERT_TRUE(lu.ok()) << lu.erreur();
  EXPECT_EQ(lu->largeur, 440u);
  // The count is kept up to date after each file, not only at the end.
  EXPECT_EQ(std::get<uint32_t>(bilan->lire()), 1u);
  EXPECT_EQ(fenetre.journal.back(), "taille 460x440");  // the next step
  EXPECT_TRUE(erreurs.str().empty()) << erreurs.str();
}

// The process-wide session and account services, put back as they were when it ends: the
// tests after this one in the same process must not find it signed in.
struct SessionRendue {
  vartel::compte::EtatSession avant = vartel::compte::verrou_session().etat;
  vartel::compte::ServicesCompte services = vartel::compte::services();
  // Runs on a failed ASSERT too, since that only returns from the test body.
  ~SessionRendue() {
    vartel::compte::verrou_session().etat = avant;
    vartel::compte::installer_services(services);
  }
};

TEST_F(Apercu, TouteLaSuiteEcritVingtDeuxFichiersEtFerme) {
  // Signed in with an unsent day: the journal view would start the catch-up in the window.
  SessionRendue rendue;
  ServiceCompteur service;
  ASSERT_TRUE(service.pret());
  vartel::essais::Environnement env;
  env.poser("VARTEL_ACCESS_CODE", "essai");
  env.poser("VARTEL_API_URL", service.url());
  // As in the main window: the account side knows the data folder and the session.
  installer_services_compte();
  {
    // The braces drop session before the app is created, so it is not held while frames run.
    auto session = vartel::compte::verrou_session();
    session.etat.jeton = "essai";
    session.etat.email = "camille@exemple.fr";
  }
  const fs::path donnees = *dossier_donnees();
  fs::create_directories(donnees);
  // One day is 86400 seconds, which dates the entry yesterday.
  const double hier = vartel::coquille::date_maintenant() - 86400.0;
  auto ecrit = vartel::plateforme::remplacer_fichier(donnees / "journal.json",
                                        R"([{"date":)" + std::to_string(hier) +
                                            R"(,"language":"fr","rule":"accord","why":"","before":"ils mange",)"
                                            R"("after":"ils mangent","severity":"major","phrase":"Ils mange."}])");
  ASSERT_TRUE(ecrit.ok()) << ecrit.erreur();
  creer(dossier.chemin());
  std::vector<std::string> attendues;
  for (const auto& e : etapes_apercu()) {
    attendues.push_back((dossier.chemin() / nom_fichier_apercu(e)).string());
    ASSERT_GT(jusqu_a_capture(), 0) << nom_fichier_apercu(e);
    // The image view is shown without starting a capture.
    if (e.vue == Vue::image) {
      // Checked while the request is pending, because rendre moves the app on to another step.
      EXPECT_TRUE(std::holds_alternative<zone::Aucune>(app->ecran().si<EtatImage>()->capture));
    }
    if (e.vue == Vue::journal) {
      // No receiver means no catch-up request was started, despite the session and the unsent
      // entry.
      EXPECT_FALSE(app->ecran().si<EtatJournal>()->recepteur.has_value());
    }
    // Only the dark image step gets a uniform picture, hence exactly one warning at the end.
    rendre(e.vue == Vue::image && e.sombre);
  }
  EXPECT_TRUE(fenetre.ferme);
  EXPECT_EQ(std::get<uint32_t>(bilan->lire()), 22u);
  std::vector<std::string> lignes;
  std::istringstream flux(sortie.str());
  for (std::string l; std::getline(flux, l);) lignes.push_back(l);
  EXPECT_EQ(lignes, attendues);
  EXPECT_EQ(vartel::essais::noms(dossier.chemin()).size(), 22u);
  // A uniform picture is kept, with a warning.
  EXPECT_EQ(erreurs.str(), "écran uniforme : image-sombre.png\n");
  cadre();  // past the last step: nothing more
  EXPECT_FALSE(fenetre.capture_demandee);
  // Gives a stray background request time to reach the service before it is stopped and its result
  // compared with 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(service.arreter(), 0);
  // The run left nothing in the data folder beside the journal written above.
  EXPECT_EQ(vartel::essais::noms(donnees), (std::set<std::string>{"journal.json"}));
}

TEST_F(Apercu, TailleJamaisRendueAvertitPuisCaptureQuandMeme) {
  fenetre.suit_taille = false;
  // The stale size the warning must quote, in place of the 440x360 asked for.
  ImGui::GetIO().DisplaySize = ImVec2(100, 80);
  creer(dossier.chemin());
  // Against 5 frames when the size is taken: the step gives up waiting and still asks for its
  // capture.
  EXPECT_EQ(jusqu_a_capture(), 121);
  EXPECT_EQ(erreurs.str(), "taille non rendue pour corriger-clair.png : 100x80 au lieu de 440x360\n");
  // Asked at creation, then at frames 1, 11, ..., 121.
  EXPECT_EQ(fenetre.tailles(), 1u + 13u);
}

TEST_F(Apercu, CaptureJamaisRendueFinitLaSuite) {
  creer(dossier.chemin());
  ASSERT_EQ(jusqu_a_capture(), 5);
  // 300 frames without an answer are tolerated; the next one closes the window and replaces the
  // count with a message.
  for (int n = 0; n < 300; ++n) cadre();
  EXPECT_FALSE(fenetre.ferme);
  cadre();
  EXPECT_TRUE(fenetre.ferme);
  EXPECT_EQ(std::get<std::string>(bilan->lire()), "capture jamais rendue : corriger-clair.png");
}

TEST_F(Apercu, DossierSansFichierPossibleFinitAuPremierPas) {
  // This folder is never created, so the first write fails and ends the run without trying the
  // other steps.
  const fs::path absent = dossier.chemin() / "absent";
  creer(absent);
  ASSERT_EQ(jusqu_a_capture(), 5);
  rendre();
  EXPECT_TRUE(fenetre.ferme);
  EXPECT_EQ(std::get<std::string>(bilan->lire()), (absent / "corriger-clair.png").string() + " : fichier ou dossier absent");
  // A path is printed only once its file is written.
  EXPECT_TRUE(sortie.str().empty());
}

// A window closed before the last step is a failed run, however many files it wrote.
TEST(FinApercu, SuiteIncompleteEchoueEtDitCombien) {
  struct Cas {
    BilanApercu::Valeur fin;
    int code;
    std::string dit;
  };
  // Success needs the full count of 22; a smaller count, even 0, gives code 1, and a message is
  // repeated as it stands. The explicit uint32_t and std::string pick the alternative of Valeur.
  for (const auto& c : {Cas{uint32_t{22}, 0, "22 captures dans d\n"},
                        Cas{uint32_t{3}, 1, "3 captures sur 22 : fenêtre fermée avant la fin\n"},
                        Cas{uint32_t{0}, 1, "0 captures sur 22 : fenêtre fermée avant la fin\n"},
                        Cas{std::string("d/x.png : refusé"), 1, "d/x.png : refusé\n"}}) {
    // A new listener for each case, so the text compared holds that case's line alone.
    vartel::essais::DiagnosticsEcoutes erreurs;
    EXPECT_EQ(conclure_apercu(c.fin, 22, "d"), c.code) << c.dit;
    EXPECT_EQ(erreurs.str(), c.dit);
  }
}

}  // namespace
