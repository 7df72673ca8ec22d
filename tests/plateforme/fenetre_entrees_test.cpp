// The window runner's input when frames are slow, in a window of a private X server driven
// by xdotool: a key pressed and released between two frames, and a drag made between two
// frames, reach the toolkit as they were made; Escape reaches the application alone; keys
// typed during one frame reach it one a frame, in order, with their modifiers.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "vartel/plateforme/fenetre.h"
#include "vartel/plateforme/test/bureau_essai.h"

#ifdef __SANITIZE_ADDRESS__
// The GL driver, loaded and unloaded by GLFW in this process, leaves blocks that no longer
// name their module: what this test checks is the input, not the driver.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

using namespace std::chrono_literals;
using namespace vartel::plateforme;
using test::attendre_que;
using test::executer_essai;

struct Vu {
  std::atomic<bool> pret{false}, fin{false};
  bool entree = false;
  std::atomic<bool> echap_recu{false};
  bool echap_dans_la_boite = false;
  std::optional<ImVec2> clic, relache;
};

// A toolkit window over the whole canvas, so that keys and the pointer reach it.
void fenetre_entiere(const char* nom) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(nom, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImGui::End();
}

// Each frame takes 250 ms: whatever xdotool sends comes in between two frames.
class AppLente : public ApplicationFenetre {
 public:
  explicit AppLente(Vu& vu) : vu_(vu) {}
  void cadre(CommandesFenetre& commandes) override {
    ImGuiIO& io = ImGui::GetIO();
    fenetre_entiere("lente");
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) vu_.entree = true;
    if (ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Escape))) vu_.echap_dans_la_boite = true;
    if (ImGui::IsMouseClicked(0)) vu_.clic = io.MouseClickedPos[0];
    if (ImGui::IsMouseReleased(0)) vu_.relache = io.MousePos;
    vu_.pret = true;
    if (vu_.fin) commandes.fermer();
    std::this_thread::sleep_for(250ms);
    commandes.repeindre_dans(10ms);
  }
  void touche(const Touche& t) override {
    if (t.code == "Escape") vu_.echap_recu = true;
  }

 private:
  Vu& vu_;
};

TEST(FenetreEntrees, ToucheBreveEtGlisserEntreDeuxCadresLents) {
  auto x = test::ServeurXEssai::demarrer(800, 600);
  ASSERT_TRUE(x);
  Vu vu;
  std::thread pilote([&] {
    std::string id;
    attendre_que([&] {
      auto r = executer_essai({"xdotool", "search", "--name", "^Entrées lentes$"});
      id = r.sortie.substr(0, r.sortie.find('\n'));
      return r.code == 0 && !id.empty() && vu.pret;
    });
    // The pointer in the window gives it the keyboard (no window manager: focus follows it).
    executer_essai({"xdotool", "mousemove", "--window", id, "20", "20"});
    std::this_thread::sleep_for(700ms);
    executer_essai({"xdotool", "key", "Return"});
    std::this_thread::sleep_for(700ms);
    // Escape reaches the application, never the toolkit's widgets (it would revert a field).
    executer_essai({"xdotool", "key", "Escape"});
    std::this_thread::sleep_for(700ms);
    executer_essai({"xdotool", "mousemove", "--window", id, "60", "70", "mousedown", "1", "mousemove", "--window", id,
                    "300", "250", "mouseup", "1"});
    std::this_thread::sleep_for(900ms);
    vu.fin = true;
  });
  OptionsFenetre options;
  options.titre = "Entrées lentes";
  options.taille = {400, 300};
  options.ordinaire = true;
  auto fin = executer_fenetre(options, [&](CommandesFenetre&) { return std::make_unique<AppLente>(vu); });
  pilote.join();
  ASSERT_TRUE(fin) << fin.erreur();
  EXPECT_TRUE(vu.entree);
  EXPECT_TRUE(vu.echap_recu);
  EXPECT_FALSE(vu.echap_dans_la_boite);
  ASSERT_TRUE(vu.clic);
  EXPECT_NEAR(vu.clic->x, 60, 1);
  EXPECT_NEAR(vu.clic->y, 70, 1);
  ASSERT_TRUE(vu.relache);
  EXPECT_NEAR(vu.relache->x, 300, 1);
  EXPECT_NEAR(vu.relache->y, 250, 1);
}

// Each frame takes 250 ms and notes the keys the toolkit saw pressed in it.
class AppNotante : public ApplicationFenetre {
 public:
  AppNotante(std::atomic<bool>& pret, std::atomic<bool>& fin, std::vector<std::string>& vus)
      : pret_(pret), fin_(fin), vus_(vus) {}
  void cadre(CommandesFenetre& commandes) override {
    ImGuiIO& io = ImGui::GetIO();
    fenetre_entiere("notante");
    std::string cadre;
    for (auto [cle, nom] : {std::pair{ImGuiKey_Tab, "Tab"}, std::pair{ImGuiKey_Enter, "Entree"}})
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(cle), false)) cadre += std::string(io.KeyCtrl ? "Ctrl+" : "") + nom + " ";
    if (!cadre.empty()) vus_.push_back(cadre);
    pret_ = true;
    if (fin_) commandes.fermer();
    std::this_thread::sleep_for(250ms);
    commandes.repeindre_dans(10ms);
  }
  void touche(const Touche&) override {}

 private:
  std::atomic<bool>& pret_;
  std::atomic<bool>& fin_;
  std::vector<std::string>& vus_;
};

TEST(FenetreEntrees, TouchesTapeesPendantUnCadreArriventUneParCadreDansLOrdre) {
  auto x = test::ServeurXEssai::demarrer(800, 600);
  ASSERT_TRUE(x);
  std::atomic<bool> pret{false}, fin{false};
  std::vector<std::string> vus;
  std::thread pilote([&] {
    std::string id;
    attendre_que([&] {
      auto r = executer_essai({"xdotool", "search", "--name", "^Touches en file$"});
      id = r.sortie.substr(0, r.sortie.find('\n'));
      return r.code == 0 && !id.empty() && pret;
    });
    executer_essai({"xdotool", "mousemove", "--window", id, "20", "20"});
    std::this_thread::sleep_for(700ms);
    // Well within one frame: Tab, Enter, Enter again, then Ctrl+Enter.
    executer_essai({"xdotool", "key", "--delay", "5", "Tab", "Return", "Return", "ctrl+Return"});
    std::this_thread::sleep_for(2500ms);
    fin = true;
  });
  OptionsFenetre options;
  options.titre = "Touches en file";
  options.taille = {400, 300};
  options.ordinaire = true;
  auto r = executer_fenetre(options, [&](CommandesFenetre&) { return std::make_unique<AppNotante>(pret, fin, vus); });
  pilote.join();
  ASSERT_TRUE(r) << r.erreur();
  EXPECT_EQ(vus, (std::vector<std::string>{"Tab ", "Entree ", "Entree ", "Ctrl+Entree "}));
}

}  // namespace
