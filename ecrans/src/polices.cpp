#include "vartel/ecrans/polices.h"

#include <imgui.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

namespace vartel::ecrans {

namespace {

constexpr const char* kDossier = "/usr/share/fonts/truetype/dejavu/";
constexpr std::array<const char*, 4> kFichiers = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                                  "DejaVuSans-BoldOblique.ttf"};
// Every face at the body and small sizes; the upright ones also at the title sizes.
constexpr std::array<float, 2> kTaillesToutes = {kTailleCorps, kTaillePetite};
constexpr std::array<float, 5> kTaillesTitres = {17.0f, 18.0f, 20.0f, 28.0f, 32.0f};

const ImWchar kPlages[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x017F,  // Latin Extended-A
    0x2000, 0x206F,  // general punctuation: ’ … • and the dashes
    0x00D7, 0x00D7,  // ×
    0x2714, 0x2714,  // ✔
    0x2716, 0x2716,  // ✖
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

struct Chargee {
  Face face;
  float taille;
  ImFont* font;
};

std::vector<Chargee>& chargees() {
  static std::vector<Chargee> v;
  return v;
}

}  // namespace

Resultat<void> charger_polices(ImFontAtlas& atlas, float echelle) {
  chargees().clear();
  atlas.Clear();
  auto ajouter = [&](Face face, float taille) -> Resultat<void> {
    std::string chemin = std::string(kDossier) + kFichiers[static_cast<size_t>(face)];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(chemin, ec)) return echec("police introuvable : " + chemin);
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* f = atlas.AddFontFromFileTTF(chemin.c_str(), taille * echelle, &config, kPlages);
    if (f == nullptr) return echec("police illisible : " + chemin);
    chargees().push_back({face, taille, f});
    return {};
  };
  for (float t : kTaillesToutes)
    for (Face face : {Face::Reguliere, Face::Grasse, Face::Oblique, Face::GrasseOblique}) VARTEL_PROPAGER(ajouter(face, t));
  for (float t : kTaillesTitres)
    for (Face face : {Face::Reguliere, Face::Grasse}) VARTEL_PROPAGER(ajouter(face, t));
  if (!atlas.Build()) return echec(std::string("atlas des polices non construit"));
  return {};
}

ImFont* police(Face face, float taille) {
  ImFont* meilleure = nullptr;
  float ecart = 1e9f;
  for (const auto& c : chargees()) {
    if (c.face != face) continue;
    float e = std::fabs(c.taille - taille);
    if (e < ecart) {
      ecart = e;
      meilleure = c.font;
    }
  }
  return meilleure ? meilleure : ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

}  // namespace vartel::ecrans
