#pragma once
// The toolkit without a display: its context as the tests make it, and a frame loop (fonts
// loaded) that can click a widget by the label the widget recorder noted.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"

namespace vartel::essais {

// A toolkit context of `taille` with the program's fonts (or, without `polices`, the toolkit's
// own), no settings file; the test ends it with ImGui::DestroyContext. In SetUp, through
// ASSERT_NO_FATAL_FAILURE.
inline void creer_contexte_imgui(ImVec2 taille, bool polices = true) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = taille;
  io.IniFilename = nullptr;
  if (polices) {
    auto chargees = ecrans::charger_polices(*io.Fonts);
    ASSERT_TRUE(chargees.ok()) << chargees.erreur();
  } else {
    unsigned char* pixels = nullptr;
    int l = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &l, &h);
  }
}

// A headless frame loop that can click a widget by its label.
class Cadres : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_contexte_imgui(taille_));
    ecrans::enregistrer_widgets(&notes_);
  }
  void TearDown() override {
    ecrans::enregistrer_widgets(nullptr);
    ImGui::DestroyContext();
  }

  // One frame whose `contenu` draws every window itself (an App's frame, say).
  void cadre_nu(const std::function<void()>& contenu) {
    notes_.clear();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    contenu();
    ImGui::Render();
  }

  // One frame of `corps` in a window over the whole display.
  void cadre(const std::function<void()>& corps) {
    cadre_nu([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("vue", nullptr, ImGuiWindowFlags_NoDecoration);
      corps();
      ImGui::End();
    });
  }

  // Press at `ou`, release on the next frame, then the pointer leaves; `un_cadre` runs one frame.
  void cliquer_en(ImVec2 ou, const std::function<void()>& un_cadre) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ou;
    io.MouseDown[0] = true;
    un_cadre();
    io.MouseDown[0] = false;
    un_cadre();
    io.MousePos = ImVec2(-1, -1);
    un_cadre();
  }

  // Press on the frame after the widget was seen, release on the next.
  void cliquer_avec(const std::string& libelle, const std::function<void()>& un_cadre) {
    un_cadre();
    un_cadre();
    const ecrans::WidgetNote* n = trouver(libelle);
    ASSERT_NE(n, nullptr) << libelle;
    cliquer_en(ImVec2((n->x0 + n->x1) / 2, (n->y0 + n->y1) / 2), un_cadre);
  }
  void cliquer(const std::string& libelle, const std::function<void()>& corps) {
    cliquer_avec(libelle, [&] { cadre(corps); });
  }

  const ecrans::WidgetNote* trouver(const std::string& libelle) const {
    for (const auto& n : notes_)
      if (n.libelle == libelle) return &n;
    return nullptr;
  }

  ImVec2 taille_{480, 700};  // the display, set by a derived fixture's constructor
  std::vector<ecrans::WidgetNote> notes_;
};

}  // namespace vartel::essais
