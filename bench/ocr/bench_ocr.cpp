// Prints the median time of `vartel --lire-image` on a 1920 × 1080 screenshot-like page, the
// same run split into its steps in process, and peak memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vartel/base/png.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/facade.h"
#include "vartel/ocr/reconnaissance.h"
#include "vartel/ocr/redressement.h"

extern char** environ;
namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

double ms_depuis(Horloge::time_point t) {
  return std::chrono::duration<double, std::milli>(Horloge::now() - t).count();
}

double mediane(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs a program; returns its exit code and fills its peak resident size in KiB.
int lancer(const std::vector<std::string>& args, long* pic_kio = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int code = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int etat = 0;
    rusage usage{};
    wait4(pid, &etat, 0, &usage);
    code = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    if (pic_kio) *pic_kio = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

bool rendre_page(const fs::path& png) {
  const std::string police = std::string(VARTEL_POLICES) + "/DejaVuSans.ttf";
  const char* lignes[] = {
      "Objet : compte rendu de la réunion de mardi",        "Bonjour à toutes et à tous,",
      "Voici les points abordés lors de notre réunion.",    "Le budget de la rentrée a été validé par la direction.",
      "Les nouveaux horaires entrent en vigueur lundi prochain.", "Merci de vérifier vos disponibilités pour la formation.",
      "La salle du deuxième étage sera fermée pour travaux.", "Nous attendons encore le devis du fournisseur.",
      "La prochaine réunion aura lieu le douze mars.",      "Pensez à renvoyer le formulaire signé avant vendredi.",
      "Bonne fin de semaine,",                              "Claire, pour le service administratif"};
  std::vector<std::string> args = {"convert", "-size", "1920x1080", "xc:#eef1f5", "-fill", "#ffffff",
                                   "-draw", "rectangle 240,90 1680,1000", "-fill", "#2b567d",
                                   "-draw", "rectangle 240,90 1680,140", "-font", police, "-fill", "#1a1a1a",
                                   "-pointsize", "24"};
  int y = 210;
  for (const char* l : lignes) {
    args.insert(args.end(), {"-annotate", "+300+" + std::to_string(y), l});
    y += 62;
  }
  // A screenshot: 8-bit RGB.
  args.insert(args.end(), {"-depth", "8", "-type", "TrueColor", "PNG24:" + png.string()});
  return lancer(args) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int tours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path png = fs::temp_directory_path() / ("vartel-bench-ocr-" + std::to_string(getpid()) + ".png");
  if (!rendre_page(png)) {
    std::fprintf(stderr, "convert a échoué\n");
    return 1;
  }

  std::vector<double> processus;
  long pic_enfant = 0;
  for (int i = 0; i < tours; ++i) {
    const auto t = Horloge::now();
    long pic = 0;
    if (lancer({VARTEL_EXECUTABLE, "--lire-image", png.string()}, &pic) != 0) {
      std::fprintf(stderr, "vartel --lire-image a échoué\n");
      return 1;
    }
    processus.push_back(ms_depuis(t));
    pic_enfant = std::max(pic_enfant, pic);
  }
  std::printf("vartel --lire-image 1920x1080, %d runs: median %.0f ms, peak RSS %ld MiB\n", tours,
              mediane(processus), pic_enfant / 1024);

  using namespace vartel::ocr;
  auto t = Horloge::now();
  auto moteur = ocr_engine();
  if (!moteur.ok()) {
    std::fprintf(stderr, "%s\n", moteur.erreur().c_str());
    return 1;
  }
  std::printf("in process: engine build %.0f ms\n", ms_depuis(t));
  std::vector<double> charge, redresse, detecte, reconnait;
  std::size_t lignes = 0;
  for (int i = 0; i <= tours; ++i) {  // the first round prepares the plans and is reported apart
    t = Horloge::now();
    auto image = vartel::lire_png(png.string());
    if (!image.ok()) {
      std::fprintf(stderr, "%s\n", image.erreur().c_str());
      return 1;
    }
    const GrayImage gris = to_luma(composite_over_white(*image));
    const double d_charge = ms_depuis(t);
    t = Horloge::now();
    const GrayImage droite = deskew(gris);
    const double d_redresse = ms_depuis(t);
    t = Horloge::now();
    auto boites = detect_boxes(**moteur, droite);
    const double d_detecte = ms_depuis(t);
    if (!boites.ok()) {
      std::fprintf(stderr, "%s\n", boites.erreur().affichage().c_str());
      return 1;
    }
    t = Horloge::now();
    auto items = read_boxes(**moteur, droite, *boites, 0.55f);
    const double d_reconnait = ms_depuis(t);
    if (!items.ok()) {
      std::fprintf(stderr, "%s\n", items.erreur().affichage().c_str());
      return 1;
    }
    lignes = items->size();
    if (i == 0) {
      std::printf("first round (plans prepared): load %.0f, deskew %.0f, detection %.0f, recognition %.0f ms\n",
                  d_charge, d_redresse, d_detecte, d_reconnait);
      continue;
    }
    charge.push_back(d_charge);
    redresse.push_back(d_redresse);
    detecte.push_back(d_detecte);
    reconnait.push_back(d_reconnait);
  }
  std::printf("warm median: load %.1f, deskew %.1f, detection %.1f, recognition %.1f ms (%zu lines)\n",
              mediane(charge), mediane(redresse), mediane(detecte), mediane(reconnait), lignes);
  rusage moi{};
  getrusage(RUSAGE_SELF, &moi);
  std::printf("peak RSS in process: %ld MiB\n", moi.ru_maxrss / 1024);
  fs::remove(png);
  return 0;
}
