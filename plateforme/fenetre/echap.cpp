/*
 * Clears Escape's down state before NewFrame, so ImGui itself does not react to it.
 */
#include <imgui.h>

#include "vartel/plateforme/fenetre.h"

namespace vartel::plateforme {

void garde_echap(ImGuiIO& io) {
  int i = io.KeyMap[ImGuiKey_Escape];
  if (i >= 0 && i < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[i] = false;
}

}  // namespace vartel::plateforme
