/*
 * Photographs the views one after another, in the light and dark looks, into PNG files. etape()
 * prepares a step; cadre() then draws the view at each frame and advances a two-phase wait, first
 * for the window to reach the wanted size, then for the requested pixels. capture() only queues
 * what is delivered, and cadre() searches that queue. Once the current step's image is there,
 * ecrire() saves it and either prepares the next step or ends the run. The outcome goes into the
 * shared BilanApercu before the window is asked to close.
 */
#include "fenetre/app_apercu.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "fenetre/ecran.h"
#include "fenetre/panneau_central.h"
#include "gestes/touches_panneau.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/png.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/theme.h"

namespace vartel::coquille {

namespace {

// Every step waits at least this many frames, and this long for its size and its pixels.
constexpr uint32_t kImagesMinimum = 4;
// Past these limits the two waits differ: a size still wrong on frame 121 gives a warning and the
// capture goes ahead, while pixels still missing on the 301st waiting frame end the run.
constexpr uint32_t kImagesTaille = 120;
constexpr uint32_t kImagesCapture = 300;

std::string texte_taille(plateforme::Point p) {
  char t[64];
  std::snprintf(t, sizeof t, "%gx%g", static_cast<double>(p.x), static_cast<double>(p.y));
  return t;
}

}  // namespace

std::vector<EtapeApercu> etapes_apercu() {
  std::vector<EtapeApercu> etapes;
  // The inner bound relies on visite being the last value of Vue, with no gaps from 0.
  for (bool sombre : {false, true})
    for (uint8_t v = 0; v <= static_cast<uint8_t>(Vue::visite); ++v) etapes.push_back({sombre, static_cast<Vue>(v)});
  return etapes;
}

std::string nom_fichier_apercu(const EtapeApercu& etape) {
  return std::string(nom_vue(etape.vue)) + (etape.sombre ? "-sombre.png" : "-clair.png");
}

void sans_premultiplication(ImageRgba& image) {
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const unsigned a = image.pixels[i + 3];
    // Alpha 0 would divide by zero, and 255 would change nothing.
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      // With alpha 128, a stored 64 gives 127.5 + 0.5, so 128. The clamp catches a colour above
      // its alpha: 200 under alpha 100 would give 510.
      const float v = 255.0f / static_cast<float>(a) * static_cast<float>(image.pixels[i + c]) + 0.5f;
      image.pixels[i + c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
}

bool image_uniforme(const ImageRgba& image) {
  const auto& p = image.pixels;
  // Compares with the first pixel; with fewer than two pixels the loop never runs and the answer
  // is true.
  for (size_t i = 4; i + 3 < p.size(); i += 4)
    if (std::memcmp(&p[i], &p[0], 4) != 0) return false;
  return true;
}

AppApercu::AppApercu(std::filesystem::path dossier, std::shared_ptr<BilanApercu> bilan,
                     plateforme::CommandesFenetre& commandes, std::ostream& sortie)
    : ecran_(EtatEcran::nouveau(Vue::corriger)),
      dossier_(std::move(dossier)),
      etapes_(etapes_apercu()),
      bilan_(std::move(bilan)),
      sortie_(sortie) {
  // The context is filled before etape() below, which passes it to entrer_ecran.
  contexte_.ctx = &commandes;
  contexte_.apercu = true;
  contexte_.touches = touches_panneau_actuelles();
  // Nothing is shared from here, even if a correction ever ended.
  tic_.partage_actif = [] { return false; };
  tic_.envoyer_progression = [] {};
  ImGuiIO& io = ImGui::GetIO();
  // The pointer over the window must not change a picture, nor a click change a file.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouse;
  io.ConfigInputTextCursorBlink = false;
  commandes.visible(true);
  etape(commandes);
}

void AppApercu::etape(plateforme::CommandesFenetre& c) {
  const EtapeApercu e = etapes_[index_];
  ImGui::GetStyle() = ecrans::visuels_theme(ImGui::GetStyle(), e.sombre);
  contexte_.sombre = e.sombre;
  contexte_.statut.reset();
  ecran_ = EtatEcran::nouveau(e.vue);
  // The image view would start a screen capture.
  if (e.vue != Vue::image) entrer_ecran(ecran_, contexte_, {});
  c.taille(taille_vue(e.vue));
  images_ = 0;
  phase_ = 0;
}

void AppApercu::capture(uint64_t donnee, ImageRgba image) { captures_.emplace_back(donnee, std::move(image)); }

void AppApercu::panneau(const ecrans::Palette& p) {
  PanneauCentral panneau("apercu", p);
  // The two parts of the main window's title.
  ImGui::PushFont(ecrans::police(ecrans::Face::Grasse));
  ImGui::TextColored(p.texte.vec4(), "Vartel");
  ImGui::PopFont();
  ImGui::SameLine();
  const auto titre = titre_ecran(ecran_);
  ImGui::PushStyleColor(ImGuiCol_Text, p.accent.vec4());
  ImGui::TextUnformatted(titre.data(), titre.data() + titre.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  dessiner_vue(ecran_, contexte_, p, TouchesCadre{}, services_, 0.0f);
}

void AppApercu::cadre(plateforme::CommandesFenetre& c) {
  // Frames may still come after the end, when index_ can be one past the last step.
  if (fini_ || index_ >= etapes_.size()) return;
  contexte_.ctx = &c;
  tic_ecran(ecran_, contexte_, tic_);
  panneau(ecrans::palette(etapes_[index_].sombre));
  // Buttons neither hide the window nor change the view here.
  contexte_.fermer = false;
  contexte_.vue_demandee = kAucuneVue;
  // The waits count frames, so each frame asks for another.
  c.repeindre();
  ++images_;
  if (phase_ == 0) {
    attendre_taille(c);
  } else {
    attendre_capture(c);
  }
  captures_.clear();
}

void AppApercu::attendre_taille(plateforme::CommandesFenetre& c) {
  // Recomputed at each frame from the screen's state, so the target may move away from the size
  // etape() asked for.
  const plateforme::Point attendue = taille_fenetre(ecran_, etapes_[index_].vue);
  const ImVec2 rendue = ImGui::GetIO().DisplaySize;
  const float distance = std::hypot(rendue.x - attendue.x, rendue.y - attendue.y);
  // The request is repeated on frames 1, 11, 21 and so on while the size is off by a pixel or
  // more.
  if (distance >= 1.0f && images_ % 10 == 1) c.taille(attendue);
  if (images_ <= kImagesMinimum) return;
  if (distance >= 1.0f) {
    if (images_ <= kImagesTaille) return;
    signaler("taille non rendue pour " + nom_fichier_apercu(etapes_[index_]),
             texte_taille({rendue.x, rendue.y}) + " au lieu de " + texte_taille(attendue));
  }
  demander_capture(c);
}

void AppApercu::demander_capture(plateforme::CommandesFenetre& c) {
  // The step index travels with the request, so an image of another step is not taken for this
  // one.
  c.capturer(index_);
  phase_ = 1;
  attente_capture_ = 0;
}

void AppApercu::attendre_capture(plateforme::CommandesFenetre& c) {
  ++attente_capture_;
  auto trouvee = std::find_if(captures_.begin(), captures_.end(), [this](const auto& cap) { return cap.first == index_; });
  if (trouvee == captures_.end()) {
    if (attente_capture_ > kImagesCapture)
      noter_echec(c, "capture jamais rendue : " + nom_fichier_apercu(etapes_[index_]));
    return;
  }
  ecrire(c, std::move(trouvee->second));
}

void AppApercu::ecrire(plateforme::CommandesFenetre& c, ImageRgba image) {
  const std::string nom = nom_fichier_apercu(etapes_[index_]);
  const std::filesystem::path chemin = dossier_ / nom;
  const bool uniforme = image_uniforme(image);
  sans_premultiplication(image);
  // A failed write stops the run, so index_ still names the step that failed.
  if (auto ecrit = ecrire_png(chemin.string(), image); !ecrit.ok())
    return noter_echec(c, chemin.string() + " : " + ecrit.erreur());
  if (uniforme) signaler("écran uniforme", nom);
  sortie_ << chemin.string() << "\n" << std::flush;
  ++index_;
  const auto faites = static_cast<uint32_t>(index_);
  // The last step ends through the same path as a failure, but with a file count instead of a
  // text.
  if (index_ == etapes_.size()) return noter_echec(c, faites);
  bilan_->noter(faites);
  etape(c);
}

void AppApercu::noter_echec(plateforme::CommandesFenetre& c, BilanApercu::Valeur bilan) {
  bilan_->noter(std::move(bilan));
  fini_ = true;
  c.fermer();
}

}  // namespace vartel::coquille
