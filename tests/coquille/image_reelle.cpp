// The image gesture of the real program on a private X server: a zone traced with the mouse
// over a window showing a text image (under a window manager, at 1x and 2x), the clipboard's image after
// Escape, and Escape over a clipboard holding text. The text read reaches the stand-in
// language service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vartel/plateforme/test/bureau_essai.h"
#include "vartel/test/serveur_langue.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vartel::plateforme::test::DossierEssai;
using vartel::plateforme::test::ProgrammeEssai;
using vartel::plateforme::test::ServeurXEssai;
using vartel::plateforme::test::attendre_que;
using vartel::plateforme::test::executer_essai;

constexpr const char* kTitre = "^Vartel - Image vers texte$";

class ImageReelle : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.demarrer());
    vartel::test::Reponse r;
    r.type = "text/event-stream";
    r.morceaux = {{vartel::test::corps_flux({"Texte mis en forme."})}};
    service_.reponse_par_defaut(r);
    const auto m = maison_.chemin();
    setenv("HOME", m.c_str(), 1);
    setenv("XDG_DATA_HOME", (m / "l").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m / "c").c_str(), 1);
    setenv("VARTEL_API_URL", service_.url_base().c_str(), 1);
    setenv("VARTEL_ACCESS_CODE", "essai", 1);
    setenv("OMP_WAIT_POLICY", "passive", 1);
    // No session bus, and none launched behind our back.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m / "sans-bus").string()).c_str(), 1);
    x_ = ServeurXEssai::demarrer(1280, 800);
    ASSERT_TRUE(x_);
    // An installed version: a copy from elsewhere would install itself and hand over.
    programme_ = m / "l" / "Vartel" / "versions" / "essai" / "vartel";
    fs::create_directories(programme_.parent_path());
    std::error_code ec;
    fs::create_hard_link(VARTEL_EXECUTABLE, programme_, ec);
    if (ec) fs::copy_file(VARTEL_EXECUTABLE, programme_);
    texte_png_ = (m / "texte.png").string();
    auto fin = executer_essai({"convert", "-size", "640x140", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "44",
                               "-fill", "black", "-annotate", "+20+90", "Bonjour tout le monde", texte_png_});
    ASSERT_EQ(fin.code, 0);
  }

  // The program's image gesture, up to its full-screen overlay.
  void geste_image() {
    vartel_ = ProgrammeEssai::lancer({programme_.string(), "--geste", "image"}, maison_.chemin() / "erreurs");
    ASSERT_TRUE(vartel_);
    ASSERT_TRUE(attendre_que([&] { return geometrie() == "1280x800"; }, 20s))
        << geometrie() << " " << executer_essai({"xdotool", "search", "--name", "Vartel"}).sortie << erreurs();
    std::this_thread::sleep_for(300ms);  // a frame or two of the overlay
  }
  // "WxH" of the program's window while it is shown, else empty.
  std::string geometrie() {
    auto id = executer_essai({"xdotool", "search", "--onlyvisible", "--name", kTitre}).sortie;
    if (id.empty()) return {};
    auto g = executer_essai({"xdotool", "getwindowgeometry", id.substr(0, id.find('\n'))}).sortie;
    auto p = g.find("Geometry: ");
    return p == std::string::npos ? "" : g.substr(p + 10, g.find('\n', p) - p - 10);
  }
  std::string erreurs() const { return vartel::plateforme::test::lire_fichier_essai(maison_.chemin() / "erreurs"); }
  // The text the program sent for shaping, once it has.
  std::string texte_envoye() {
    if (!service_.attendre_requetes(1, 90s)) return "(aucune requête) " + erreurs();
    return service_.requetes().front().corps;
  }
  void tracer_zone(int dpi);
  size_t fils() const {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(vartel_->pid()) + "/task", ec);
         it != fs::directory_iterator(); ++it)
      ++n;
    return n;
  }

  // Under the test runner's 180 s, whatever the waits of the test.
  vartel::plateforme::test::BudgetAttentes budget_{150s};
  DossierEssai maison_;
  std::unique_ptr<ServeurXEssai> x_;
  vartel::test::ServeurLangue service_;
  fs::path programme_;
  std::string texte_png_;
  std::unique_ptr<ProgrammeEssai> vartel_, aide_;
};

// At the desktop's scale `dpi` / 96: the zone is traced in the desktop's pixels whatever the
// window's points are, and the view comes back at its size times the scale.
void ImageReelle::tracer_zone(int dpi) {
  ASSERT_TRUE(x_->demarrer_gestionnaire());  // the window manager must not get in the way
  ASSERT_TRUE(x_->poser_dpi(dpi));
  aide_ = ProgrammeEssai::lancer({"display", "-geometry", "+100+100", texte_png_});
  std::string image;
  ASSERT_TRUE(attendre_que([&] {
    image = executer_essai({"xdotool", "search", "--onlyvisible", "--name", "ImageMagick"}).sortie;
    return !image.empty();
  }));
  // Settled in front, so that the window manager has no reason to raise it later.
  EXPECT_TRUE(attendre_que([&] { return std::to_string(vartel::plateforme::test::fenetre_active_essai()) + "\n" == image; }));
  std::this_thread::sleep_for(500ms);
  geste_image();
  // The press must come once the overlay has drawn: the image's white is veiled then.
  EXPECT_TRUE(attendre_que([] {
    auto p = executer_essai({"import", "-window", "root", "-crop", "1x1+600+230", "txt:-"}).sortie;
    return !p.empty() && p.find("#FFFFFF") == std::string::npos;
  }));
  std::this_thread::sleep_for(200ms);
  fs::create_directories(CAPTURES);
  // The toolkit reads the pointer once a frame: the press is given a few frames before the
  // drag goes on, or a slow frame would see it where the pointer has moved to since.
  executer_essai({"xdotool", "mousemove", "90", "125", "mousedown", "1"});
  std::this_thread::sleep_for(250ms);
  for (int x : {200, 400, 600, 760}) {
    executer_essai({"xdotool", "mousemove", std::to_string(x), "255"});
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(200ms);
  executer_essai({"import", "-window", "root",
                  std::string(CAPTURES) + "/superposition-zone" + (dpi == 96 ? "" : "-" + std::to_string(dpi)) + ".png"});
  executer_essai({"xdotool", "mouseup", "1"});
  const auto corps = texte_envoye();
  EXPECT_NE(corps.find("Bonjour tout le monde"), std::string::npos) << corps;
  EXPECT_EQ(corps.find("ImageMagick"), std::string::npos) << corps;  // the title bar was left out
  const std::string vue = std::to_string(460 * dpi / 96) + "x" + std::to_string(440 * dpi / 96);
  EXPECT_TRUE(attendre_que([&] { return geometrie() == vue; }, 5s)) << geometrie();
}

TEST_F(ImageReelle, ZoneTraceeALaSourisSurUneImageDeTexte) { tracer_zone(96); }
TEST_F(ImageReelle, ZoneTraceeALaSourisADeuxPixelsParPoint) { tracer_zone(192); }

TEST_F(ImageReelle, EchapLitLImageDuPressePapiers) {
  aide_ = ProgrammeEssai::lancer({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", texte_png_});
  std::this_thread::sleep_for(300ms);
  geste_image();
  executer_essai({"xdotool", "key", "Escape"});
  const auto corps = texte_envoye();
  EXPECT_NE(corps.find("Bonjour tout le monde"), std::string::npos) << corps;
}

TEST_F(ImageReelle, EchapSurDuTexteNeLaisseRienEnCours) {
  vartel::plateforme::test::ecrire_fichier_essai(maison_.chemin() / "t.txt", "du texte");
  aide_ = ProgrammeEssai::lancer(
      {"xclip", "-quiet", "-selection", "clipboard", "-i", (maison_.chemin() / "t.txt").string()});
  std::this_thread::sleep_for(300ms);
  geste_image();
  const size_t avant = fils();
  executer_essai({"xdotool", "key", "Escape"});
  EXPECT_TRUE(attendre_que([&] { return geometrie() == "460x440"; }, 5s)) << geometrie();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(fils(), avant);  // no worker was started
  EXPECT_TRUE(service_.requetes().empty());
  EXPECT_TRUE(vartel_->en_cours());
}

}  // namespace
