// The window runner on a private X server: a frame that draws what the window already shows
// is not rendered, while a timer the application asked for, a repaint request from another
// thread, a read-back and a new show still are; and at a desktop scale of 1.5 or 2 (Xft.dpi)
// the application lays out in points that the runner draws at that many pixels each.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vartel/base/png.h"
#include "vartel/plateforme/fenetre.h"
#include "vartel/plateforme/test/bureau_essai.h"

// The leak checker's options for the driver's blocks are those of fenetre_entrees_test.cpp,
// in the same program.

namespace {

using namespace std::chrono_literals;
using namespace vartel::plateforme;
using Horloge = std::chrono::steady_clock;

void fenetre_entiere(const char* nom) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin(nom, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
}

// What the application saw: the frames rendered, as counted after each step.
struct Compte {
  std::optional<uint64_t> depart, apres_repos, apres_minuterie, apres_flux, apres_capture, apres_montre, apres_reprise,
      fin_repos;
  int cadres_repos = 0;
  bool capture_recue = false;
};

// Steps through the cases, one after the other, as frames come.
class AppComptee : public ApplicationFenetre {
 public:
  AppComptee(Compte& compte, std::atomic<bool>& fin, std::mutex& m, std::string& flux)
      : compte_(compte), fin_(fin), m_(m), flux_(flux) {}
  void cadre(CommandesFenetre& c) override {
    ++cadres_;
    {
      std::lock_guard g(m_);
      if (!flux_.empty()) texte_ = flux_;
    }
    etape(c);
    // Drawn after the step, so that a step's change is this frame's.
    fenetre_entiere("comptee");
    ImGui::TextUnformatted(texte_.c_str());
    ImGui::End();
  }
  void etape(CommandesFenetre& c) {
    if (fin_) return c.fermer();
    const uint64_t peints = c.cadres_peints();
    switch (etape_) {
      case 0:  // settled: shown and painted
        if (cadres_ >= 4 && peints >= 1) etape_ = 1, compte_.depart = peints;
        c.repeindre_dans(5ms);
        break;
      case 1:  // ten frames asked, nothing changed
        if (++compte_.cadres_repos == 10) {
          compte_.apres_repos = peints;
          echeance_ = Horloge::now() + 60ms;
          etape_ = 2;
        }
        c.repeindre_dans(etape_ == 2 ? 60ms : 5ms);
        break;
      case 2:  // the timer fired: the text changes
        if (Horloge::now() >= *echeance_) {
          texte_ = "minuterie";
          etape_ = 3;
          c.repeindre_dans(5ms);
        } else {
          c.repeindre_dans(std::chrono::ceil<std::chrono::milliseconds>(*echeance_ - Horloge::now()));
        }
        break;
      case 3:  // nothing asked: another thread brings a piece and a repaint
        compte_.apres_minuterie = peints;
        etape_ = 4;
        poignee_ = c.poignee_repeindre();
        std::thread([p = poignee_, this] {
          std::this_thread::sleep_for(50ms);
          {
            std::lock_guard g(m_);
            flux_ = "flux";
          }
          p->demander();
        }).detach();
        break;
      case 4:  // woken by the repaint request alone
        if (texte_ == "flux") {
          etape_ = 5;
          c.repeindre_dans(5ms);
        }
        break;
      case 5:  // a read-back of an unchanged frame still comes
        compte_.apres_flux = peints;
        c.capturer(7);
        etape_ = 6;
        c.repeindre_dans(5ms);
        break;
      case 6:
        if (compte_.capture_recue) {
          compte_.apres_capture = peints;
          c.visible(false);
          etape_ = 7;
        }
        c.repeindre_dans(5ms);
        break;
      case 7:  // shown again, unchanged: painted
        c.visible(true);
        etape_ = 8;
        c.repeindre_dans(5ms);
        break;
      case 8:  // painted, for a while whatever it holds, then no more
        if (!compte_.apres_montre) {
          compte_.apres_montre = peints;
          montree_ = Horloge::now();
        } else if (Horloge::now() - *montree_ > 700ms && !compte_.apres_reprise) {
          compte_.apres_reprise = peints;
          apres_montre_ = 0;
        } else if (compte_.apres_reprise && ++apres_montre_ == 5) {
          compte_.fin_repos = peints;
          c.fermer();
        }
        c.repeindre_dans(5ms);
        break;
    }
  }
  void touche(const Touche&) override {}
  void capture(uint64_t donnee, vartel::ImageRgba image) override {
    compte_.capture_recue = donnee == 7 && image.largeur > 0;
  }

 private:
  Compte& compte_;
  std::atomic<bool>& fin_;
  std::mutex& m_;
  std::string& flux_;
  std::string texte_ = "repos";
  int cadres_ = 0, etape_ = 0, apres_montre_ = 0;
  std::optional<Horloge::time_point> echeance_, montree_;
  vartel::PoigneeRepeindre poignee_;
};

TEST(FenetrePeinture, SeulCeQuiChangeEstPeint) {
  auto x = test::ServeurXEssai::demarrer(800, 600);
  ASSERT_TRUE(x);
  Compte compte;
  std::atomic<bool> fin{false};
  std::mutex m;
  std::string flux;
  // Bounded: a case that never comes ends the loop.
  std::thread garde([&] {
    for (int i = 0; i < 200 && !fin; ++i) std::this_thread::sleep_for(100ms);
    fin = true;
  });
  OptionsFenetre options;
  options.titre = "Peinture";
  options.taille = {300, 200};
  options.ordinaire = true;
  auto resultat = executer_fenetre(
      options, [&](CommandesFenetre&) { return std::make_unique<AppComptee>(compte, fin, m, flux); });
  const bool a_temps = !fin.exchange(true);
  garde.join();
  ASSERT_TRUE(resultat) << resultat.erreur();
  ASSERT_TRUE(a_temps) << "les étapes ne sont pas allées au bout";
  ASSERT_TRUE(compte.depart && compte.apres_repos && compte.apres_minuterie && compte.apres_flux &&
              compte.apres_capture && compte.apres_montre && compte.fin_repos);
  EXPECT_EQ(*compte.apres_repos, *compte.depart) << "rendu sans changement";
  EXPECT_EQ(*compte.apres_minuterie, *compte.apres_repos + 1) << "minuterie";
  EXPECT_EQ(*compte.apres_flux, *compte.apres_minuterie + 1) << "morceau d'un autre fil";
  EXPECT_TRUE(compte.capture_recue);
  EXPECT_EQ(*compte.apres_capture, *compte.apres_flux + 1) << "relecture";
  EXPECT_GE(*compte.apres_montre, *compte.apres_capture + 1) << "montrée de nouveau";
  EXPECT_EQ(*compte.fin_repos, *compte.apres_reprise) << "rendu sans changement après la montre";
}

// Two rectangles over a background and a label; the first changes colour, which renders only
// the rectangle around it: what the window then shows must be the whole frame rendered.
struct VuPartiel {
  std::atomic<int> etape{0};  // 1: changed and rendered; 2: the test read the window; 3: read back
  std::optional<vartel::ImageRgba> image;
  uint64_t peints_avant = 0, peints_apres = 0;
  std::atomic<bool> fin{false};
};

class AppPartielle : public ApplicationFenetre {
 public:
  explicit AppPartielle(VuPartiel& vu) : vu_(vu) {}
  void cadre(CommandesFenetre& c) override {
    ++cadres_;
    if (cadres_ == 20) {
      vu_.peints_avant = c.cadres_peints();
      change_ = true;
    }
    if (cadres_ == 22) {
      vu_.peints_apres = c.cadres_peints();
      vu_.etape = 1;
    }
    if (vu_.etape == 2) {
      c.capturer(1);
      vu_.etape = 3;
    }
    fenetre_entiere("partielle");
    ImDrawList* l = ImGui::GetWindowDrawList();
    l->AddRectFilled(ImVec2(0, 0), ImVec2(300, 200), IM_COL32(30, 60, 90, 255));
    l->AddRectFilled(ImVec2(40, 30), ImVec2(90, 60), change_ ? IM_COL32(250, 200, 10, 255) : IM_COL32(10, 200, 250, 255),
                     4.0f);
    l->AddRectFilled(ImVec2(150, 100), ImVec2(260, 170), IM_COL32(200, 40, 40, 180), 8.0f);
    ImGui::SetCursorPos(ImVec2(50, 40));
    ImGui::TextUnformatted("Bouton");
    ImGui::End();
    if (vu_.fin || vu_.image) c.fermer();
    c.repeindre_dans(20ms);
  }
  void touche(const Touche&) override {}
  void capture(uint64_t, vartel::ImageRgba image) override { vu_.image = std::move(image); }

 private:
  VuPartiel& vu_;
  int cadres_ = 0;
  bool change_ = false;
};

TEST(FenetrePeinture, UnRectangleRenduSeulLaisseLaFenetreCommeUnRenduEntier) {
  auto x = test::ServeurXEssai::demarrer(800, 600);
  ASSERT_TRUE(x);
  test::DossierEssai dossier;
  const auto png = (dossier.chemin() / "fenetre.png").string();
  VuPartiel vu;
  std::thread pilote([&] {
    if (!test::attendre_que([&] { return vu.etape == 1; })) return void(vu.fin = true);
    auto r = test::executer_essai({"xdotool", "search", "--name", "^Partielle$"});
    const std::string id = r.sortie.substr(0, r.sortie.find('\n'));
    test::executer_essai({"import", "-window", id, "PNG32:" + png});
    vu.etape = 2;
    if (!test::attendre_que([&] { return vu.image.has_value(); })) vu.fin = true;
  });
  OptionsFenetre options;
  options.titre = "Partielle";
  options.taille = {300, 200};
  options.ordinaire = true;
  auto fin = executer_fenetre(options, [&](CommandesFenetre&) { return std::make_unique<AppPartielle>(vu); });
  pilote.join();
  ASSERT_TRUE(fin) << fin.erreur();
  EXPECT_EQ(vu.peints_apres, vu.peints_avant + 1) << "le changement est rendu une fois";
  ASSERT_TRUE(vu.image);
  auto montree = vartel::lire_png(png);
  ASSERT_TRUE(montree.ok()) << montree.erreur();
  ASSERT_EQ(montree->largeur, vu.image->largeur);
  ASSERT_EQ(montree->hauteur, vu.image->hauteur);
  size_t differents = 0;
  for (size_t i = 0; i + 3 < vu.image->pixels.size(); i += 4)
    for (size_t k = 0; k < 3; ++k) differents += montree->pixels[i + k] != vu.image->pixels[i + k];
  EXPECT_EQ(differents, 0u);
}

// Draws a red square at points (50, 40) to (100, 80), notes the scale, the layout size and
// a click, and reads its pixels back once the click came.
struct VuEchelle {
  float echelle = 0;
  ImVec2 disposition;
  std::optional<ImVec2> clic;
  std::optional<vartel::ImageRgba> image;
  std::atomic<bool> pret{false}, fin{false};
};

class AppEchelle : public ApplicationFenetre {
 public:
  explicit AppEchelle(VuEchelle& vu) : vu_(vu) {}
  void cadre(CommandesFenetre& c) override {
    fenetre_entiere("echelle");
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(50, 40), ImVec2(100, 80), IM_COL32(255, 0, 0, 255));
    ImGui::End();
    vu_.echelle = c.pixels_par_point();
    vu_.disposition = ImGui::GetIO().DisplaySize;
    if (ImGui::IsMouseClicked(0)) {
      vu_.clic = ImGui::GetIO().MouseClickedPos[0];
      c.capturer(1);
    }
    vu_.pret = true;
    if (vu_.fin || vu_.image) c.fermer();
    c.repeindre_dans(20ms);
  }
  void touche(const Touche&) override {}
  void capture(uint64_t, vartel::ImageRgba image) override { vu_.image = std::move(image); }

 private:
  VuEchelle& vu_;
};

TEST(FenetrePeinture, PointsDessinesALEchelleDuBureau) {
  auto x = test::ServeurXEssai::demarrer(1600, 1200);
  ASSERT_TRUE(x);
  for (const auto& [dpi, echelle] : {std::pair{96, 1.0f}, {144, 1.5f}, {192, 2.0f}}) {
    SCOPED_TRACE("Xft.dpi " + std::to_string(dpi));
    ASSERT_TRUE(x->poser_dpi(dpi));
    VuEchelle vu;
    std::thread pilote([&] {
      std::string id;
      test::attendre_que([&] {
        auto r = test::executer_essai({"xdotool", "search", "--name", "^Échelle$"});
        id = r.sortie.substr(0, r.sortie.find('\n'));
        return r.code == 0 && !id.empty() && vu.pret;
      });
      // At pixels (120, 90) of the window: points (120, 90) / scale. The pointer in the
      // window gives it the keyboard and the pointer (no window manager: focus follows it).
      test::executer_essai({"xdotool", "mousemove", "--window", id, "120", "90"});
      std::this_thread::sleep_for(300ms);
      test::executer_essai({"xdotool", "click", "1"});
      test::attendre_que([&] { return vu.image.has_value(); });
      vu.fin = true;
    });
    OptionsFenetre options;
    options.titre = "Échelle";
    options.taille = {200, 120};
    options.ordinaire = true;
    auto fin = executer_fenetre(options, [&](CommandesFenetre&) { return std::make_unique<AppEchelle>(vu); });
    pilote.join();
    ASSERT_TRUE(fin) << fin.erreur();
    EXPECT_FLOAT_EQ(vu.echelle, echelle);
    EXPECT_FLOAT_EQ(vu.disposition.x, 200);
    EXPECT_FLOAT_EQ(vu.disposition.y, 120);
    ASSERT_TRUE(vu.clic);
    EXPECT_NEAR(vu.clic->x, 120 / echelle, 1);
    EXPECT_NEAR(vu.clic->y, 90 / echelle, 1);
    ASSERT_TRUE(vu.image);
    EXPECT_EQ(vu.image->largeur, static_cast<uint32_t>(200 * echelle));
    EXPECT_EQ(vu.image->hauteur, static_cast<uint32_t>(120 * echelle));
    // The square covers its points times the scale, and nothing past them.
    auto rouge = [&](float px, float py) {
      const size_t o = (static_cast<size_t>(py) * vu.image->largeur + static_cast<size_t>(px)) * 4;
      return vu.image->pixels[o] == 255 && vu.image->pixels[o + 1] == 0;
    };
    EXPECT_TRUE(rouge(50 * echelle + 1, 40 * echelle + 1));
    EXPECT_TRUE(rouge(100 * echelle - 2, 80 * echelle - 2));
    EXPECT_FALSE(rouge(100 * echelle + 1, 80 * echelle + 1));
    EXPECT_FALSE(rouge(50 * echelle - 2, 40 * echelle - 2));
  }
}

}  // namespace
