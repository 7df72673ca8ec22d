#pragma once
// A headless frame loop of the toolkit (fonts loaded, no display) that can click a widget
// by the label the widget recorder noted.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"

namespace vartel::ecrans::test {

// A headless frame loop that can click a widget by its label.
class Cadres : public testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(480, 700);
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(charger_polices(*ImGui::GetIO().Fonts).ok());
    enregistrer_widgets(&notes_);
  }
  void TearDown() override {
    enregistrer_widgets(nullptr);
    ImGui::DestroyContext();
  }

  void cadre(const std::function<void()>& corps) {
    notes_.clear();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("vue", nullptr, ImGuiWindowFlags_NoDecoration);
    corps();
    ImGui::End();
    ImGui::Render();
  }

  // Press on the frame after the widget was seen, release on the next.
  void cliquer(const std::string& libelle, const std::function<void()>& corps) {
    cadre(corps);
    cadre(corps);
    const WidgetNote* n = trouver(libelle);
    ASSERT_NE(n, nullptr) << libelle;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((n->x0 + n->x1) / 2, (n->y0 + n->y1) / 2);
    io.MouseDown[0] = true;
    cadre(corps);
    io.MouseDown[0] = false;
    cadre(corps);
    io.MousePos = ImVec2(-1, -1);
    cadre(corps);
  }

  const WidgetNote* trouver(const std::string& libelle) const {
    for (const auto& n : notes_)
      if (n.libelle == libelle) return &n;
    return nullptr;
  }

  std::vector<WidgetNote> notes_;
};

}  // namespace vartel::ecrans::test
