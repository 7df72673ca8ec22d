/*
 * Draws the captured desktop across the window, follows the mouse drag over it and turns the
 * traced rectangle into an image to read. On each frame dessiner_zone builds a GesteZone from the
 * ImGui input, noter_points stores its points in the selection, and conclure_zone decides whether
 * the tracing ends. The selection lives inside e.capture, so pointers to it hold only until the
 * zone is left.
 */
#include "fenetre/vues/superposition_zone.h"

#include <imgui.h>

#include <algorithm>

#include "fenetre/vues/sources_image.h"
#include "fenetre/vues/zone_capture.h"
#include "vartel/ecrans/polices.h"

namespace vartel::coquille {

namespace {

constexpr const char* kConsigne = "Trace la zone à lire. Échap annule.";
constexpr float kTailleConsigne = 18.0f;

}  // namespace

// The end point also follows on the release frame, when the drag is no longer active. Without a
// valid pointer the last known end is kept.
void noter_points(zone::Selection& selection, const GesteZone& geste) {
  if (geste.appui) selection.debut = geste.appui;
  if ((geste.glisse || geste.relache) && geste.pointeur) selection.fin = geste.pointeur;
}

void conclure_zone(EtatImage& e, ContexteFenetre& fenetre, const GesteZone& geste, plateforme::Point origine,
                   plateforme::Point taille, const ServicesEcran& services) {
  auto* selection = std::get_if<zone::Selection>(&e.capture);
  if (!selection) return;
  // Escape is tested first, so it wins over a release in the same frame and falls back to the
  // clipboard.
  if (geste.echap) {
    quitter_zone(e, fenetre);
    if (services.lire_presse_papiers) {
      services.lire_presse_papiers(e, fenetre);
    } else {
      e.sans_image = true;
    }
    return;
  }
  if (!geste.relache) return;
  ImageRgba recadree;
  if (selection->debut && selection->fin)
    recadree = recadrer(selection->image, *selection->debut, *selection->fin, origine, taille);
  // The crop has to be done before this call, because selection points into e.capture. If either
  // point is missing, recadree stays empty, and zone_choisie decides whether there is anything to
  // read.
  quitter_zone(e, fenetre);
  if (auto choisie = zone_choisie(e, std::move(recadree))) {
    if (services.lancer_ocr) {
      services.lancer_ocr(e, fenetre, std::move(*choisie));
    } else {
      lancer_fil_ocr(e, fenetre, std::move(*choisie));
    }
  }
}

void dessiner_zone(EtatImage& e, ContexteFenetre& fenetre, bool echap, const ServicesEcran& services) {
  auto* selection = std::get_if<zone::Selection>(&e.capture);
  if (!selection) return;
  const ImVec2 haut_gauche = ImGui::GetWindowPos();
  const ImVec2 taille = ImGui::GetWindowSize();
  const ImVec2 bas_droite(haut_gauche.x + taille.x, haut_gauche.y + taille.y);
  // A zero texture means not uploaded yet, so the upload happens once and is tried again on the
  // next frame if it yields zero.
  if (!selection->texture && fenetre.ctx) selection->texture = fenetre.ctx->televerser_texture(selection->image);

  ImDrawList* dessin = ImGui::GetWindowDrawList();
  if (selection->texture)
    dessin->AddImage(reinterpret_cast<ImTextureID>(selection->texture), haut_gauche, bas_droite, ImVec2(0, 0),
                     ImVec2(1, 1), IM_COL32_WHITE);
  dessin->AddRectFilled(haut_gauche, bas_droite, IM_COL32(0, 0, 0, 90));
  ImFont* police = ecrans::police(ecrans::Face::Reguliere, kTailleConsigne);
  const ImVec2 mesure = police->CalcTextSizeA(kTailleConsigne, FLT_MAX, 0.0f, kConsigne);
  dessin->AddText(police, kTailleConsigne, ImVec2(haut_gauche.x + (taille.x - mesure.x) / 2, haut_gauche.y + 24),
                  IM_COL32_WHITE, kConsigne);

  // The whole rectangle senses the drag.
  ImGui::SetCursorScreenPos(haut_gauche);
  // ImGui rejects a zero-sized invisible button, hence the minimum of 1.
  ImGui::InvisibleButton("##zone", ImVec2(std::max(taille.x, 1.0f), std::max(taille.y, 1.0f)));
  const ImGuiIO& io = ImGui::GetIO();
  GesteZone geste;
  geste.echap = echap;
  // The recorded click position is used because the pointer may have moved since the press.
  if (ImGui::IsItemActivated()) geste.appui = plateforme::Point{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
  geste.glisse = ImGui::IsItemActive();
  geste.relache = ImGui::IsItemDeactivated();
  if (ImGui::IsMousePosValid()) geste.pointeur = plateforme::Point{io.MousePos.x, io.MousePos.y};
  noter_points(*selection, geste);

  if (selection->debut && selection->fin) {
    // The drag may go in any direction: from (300, 200) to (100, 50) the frame runs from (100, 50)
    // to (300, 200).
    const auto [a, b] = std::pair{*selection->debut, *selection->fin};
    dessin->AddRect(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)),
                    IM_COL32(125, 175, 222, 255), 0.0f, 0, 2.0f);
  }
  // This comes last because it may end the selection that the drawing above reads.
  conclure_zone(e, fenetre, geste, {haut_gauche.x, haut_gauche.y}, {taille.x, taille.y}, services);
}

}  // namespace vartel::coquille
