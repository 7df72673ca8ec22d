// Cold `vartel --lire-image` on a 1600 × 900 page of ten French lines beside
// `tesseract IMAGE - -l fra --psm 6`, one process per image, interleaved, on an idle machine
// and with every core busy, then vartel alone back to back and after pauses in both states;
// then one cold and several warm rounds split by step in process. `bench_ocr N qualite`: only
// the reading quality of the recognition model (qualite.cpp); `bench_ocr N cas`: screen cases,
// dense pages, peak memory and cold CPU time beside Tesseract (cas_ecran.cpp); `bench_ocr N
// cellules`: only its lone characters and accented capitals; `bench_ocr N froid [rounds]`: only
// the cold one-image readings on one core and on four.
// Sections: processes and timing; the page; side by side; in process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vartel/plateforme/attente_passive.h"
#include "vartel/plateforme/memoire.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/bureau_essai.h"
#include "vartel/base/png.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/facade.h"
#include "vartel/ocr/reconnaissance.h"
#include "vartel/ocr/redressement.h"
#include "vartel/onnx/modele.h"
#include "cas_ecran.h"
#include "mesures.h"
#include "qualite.h"

extern char** environ;
namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;
using vartel::bench::mediane;

namespace {

// ---- processes and timing

double ms_depuis(Horloge::time_point t) {
  return std::chrono::duration<double, std::milli>(Horloge::now() - t).count();
}

// Runs a program, its output to /dev/null; returns its exit code (kTropLong when it ran past
// `plafond_ms` and was stopped) and fills its peak resident size in KiB and its CPU time.
constexpr int kTropLong = -2;
int lancer(const std::vector<std::string>& args, long* pic_kio = nullptr, double plafond_ms = 0,
           double* cpu_ms = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int code = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int etat = 0;
    rusage usage{};
    const auto debut = Horloge::now();
    bool arrete = false;
    while (wait4(pid, &etat, plafond_ms > 0 ? WNOHANG : 0, &usage) == 0) {
      if (ms_depuis(debut) > plafond_ms) {
        kill(pid, SIGKILL);
        arrete = true;
        wait4(pid, &etat, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    code = arrete ? kTropLong : WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    if (pic_kio) *pic_kio = usage.ru_maxrss;
    if (cpu_ms)
      *cpu_ms = 1e3 * (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-3 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  }
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

bool installer_tesseract() {
  if (lancer({"sh", "-c", "command -v tesseract && tesseract --list-langs 2>&1 | grep -qx fra"}) == 0) return true;
  std::fprintf(stderr, "installing tesseract-ocr-fra from Debian...\n");
  return lancer({"sh", "-c",
                 "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "
                 "tesseract-ocr tesseract-ocr-fra"}) == 0;
}

// ---- the page

bool rendre_page(const fs::path& png) {
  const std::string police = std::string(VARTEL_POLICES) + "/DejaVuSans.ttf";
  const char* lignes[] = {"Objet : compte rendu de la réunion de mardi",
                          "Bonjour à toutes et à tous,",
                          "Voici les points abordés lors de notre réunion.",
                          "Le budget de la rentrée a été validé par la direction.",
                          "Les nouveaux horaires entrent en vigueur lundi prochain.",
                          "Merci de vérifier vos disponibilités pour la formation.",
                          "La salle du deuxième étage sera fermée pour travaux.",
                          "Nous attendons encore le devis du fournisseur.",
                          "La prochaine réunion aura lieu le douze mars.",
                          "Bonne fin de semaine, Claire"};
  std::vector<std::string> args = {"convert", "-size", "1600x900", "xc:#ffffff", "-font", police,
                                   "-fill",   "#1a1a1a", "-pointsize", "26"};
  int y = 110;
  for (const char* l : lignes) {
    args.insert(args.end(), {"-annotate", "+120+" + std::to_string(y), l});
    y += 72;
  }
  args.insert(args.end(), {"-depth", "8", "-type", "TrueColor", "PNG24:" + png.string()});
  return lancer(args) == 0;
}

// ---- side by side

struct Mesure {
  std::vector<double> vartel, tesseract;
  long pic_vartel = 0, pic_tesseract = 0;
  bool tesseract_arrete = false;
};

// Tesseract's own threads spin too: on a busy machine a run can take minutes.
constexpr double kPlafondTesseractMs = 60000;

bool mesurer(const fs::path& png, int tours, Mesure& m) {
  for (int i = 0; i < tours; ++i) {  // interleaved, so a change of load touches both alike
    long pic = 0;
    auto t = Horloge::now();
    if (lancer({VARTEL_EXECUTABLE, "--lire-image", png.string()}, &pic) != 0) return false;
    m.vartel.push_back(ms_depuis(t));
    m.pic_vartel = std::max(m.pic_vartel, pic);
    t = Horloge::now();
    const int code = lancer({"tesseract", png.string(), "-", "-l", "fra", "--psm", "6"}, &pic, kPlafondTesseractMs);
    if (code != 0 && code != kTropLong) return false;
    m.tesseract_arrete |= code == kTropLong;
    m.tesseract.push_back(ms_depuis(t));
    m.pic_tesseract = std::max(m.pic_tesseract, pic);
  }
  return true;
}

// vartel alone, each run `pause_ms` after the previous one. On a virtual machine that hands
// freed memory back to its host (free page reporting), memory freed more than a couple of
// seconds before comes back as fresh host pages, several times slower to fault in: the
// interleaved loaded runs, each after a Tesseract run of seconds, meet that memory, the idle
// ones, after half a second, mostly do not. These two measures take the same state in both.
std::vector<double> temps_seul(const fs::path& png, int tours, int pause_ms) {
  std::vector<double> v;
  for (int i = 0; i < tours; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    const auto t = Horloge::now();
    if (lancer({VARTEL_EXECUTABLE, "--lire-image", png.string()}) != 0) return {};
    v.push_back(ms_depuis(t));
  }
  return v;
}

struct Seul {
  std::vector<double> suite, apres_pause;
};
constexpr int kPauseMs = 3000;

Seul mesurer_seul(const fs::path& png, int tours) {
  Seul s;
  s.suite = temps_seul(png, tours, 0);
  s.apres_pause = temps_seul(png, tours, kPauseMs);
  return s;
}

void afficher_seul(const Seul& libre, const Seul& chargee) {
  auto ligne = [](const char* titre, const std::vector<double>& l, const std::vector<double>& c) {
    std::printf("vartel alone, %-28s idle %5.0f ms, loaded %5.0f ms, loaded / idle %.2f\n", titre, mediane(l),
                mediane(c), mediane(c) / std::max(1.0, mediane(l)));
  };
  ligne("back to back:", libre.suite, chargee.suite);
  ligne("each after a 3 s pause:", libre.apres_pause, chargee.apres_pause);
}

void afficher(const char* titre, const Mesure& m) {
  std::printf("%-26s vartel %6.0f ms (peak %4ld MiB)   tesseract %6.0f ms%s (peak %4ld MiB)   ratio %.2f\n", titre,
              mediane(m.vartel), m.pic_vartel / 1024, mediane(m.tesseract),
              m.tesseract_arrete ? " (some runs stopped at 60 s)" : "", m.pic_tesseract / 1024,
              mediane(m.vartel) / std::max(1.0, mediane(m.tesseract)));
}

// ---- in process

// Page faults so far: most of a cold run's system time is spent on fresh memory.
long fautes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

int par_etape(const fs::path& png, int tours) {
  using namespace vartel::ocr;
  auto t = Horloge::now();
  long f0 = fautes();
  auto moteur = ocr_engine();
  if (!moteur.ok()) {
    std::fprintf(stderr, "%s\n", moteur.erreur().c_str());
    return 1;
  }
  std::printf("in process: models loaded in %.0f ms (%ld page faults)\n", ms_depuis(t), fautes() - f0);
  std::vector<double> charge, redresse, detecte, reconnait;
  std::size_t lignes = 0;
  for (int i = 0; i <= tours; ++i) {  // the first round prepares the plans and is reported apart
    long fd = 0, fr = 0;
    t = Horloge::now();
    auto image = vartel::lire_png(png.string());
    if (!image.ok()) return 1;
    const GrayImage gris = gris_sur_blanc(*image);
    const double d_charge = ms_depuis(t);
    t = Horloge::now();
    const GrayImage droite = deskew(gris);
    const double d_redresse = ms_depuis(t);
    t = Horloge::now();
    f0 = fautes();
    auto boites = detect_boxes(**moteur, droite);
    const double d_detecte = ms_depuis(t);
    fd = fautes() - f0;
    if (!boites.ok()) return 1;
    t = Horloge::now();
    f0 = fautes();
    auto items = read_boxes(**moteur, droite, *boites, 0.55f);
    const double d_reconnait = ms_depuis(t);
    fr = fautes() - f0;
    if (!items.ok()) return 1;
    lignes = items->size();
    if (i == 0) {
      std::printf("cold round: PNG and grey %.0f, deskew %.0f, detection (plan and run) %.0f, recognition (plans and "
                  "runs) %.0f ms; page faults: detection %ld, recognition %ld\n",
                  d_charge, d_redresse, d_detecte, d_reconnait, fd, fr);
      continue;
    }
    charge.push_back(d_charge);
    redresse.push_back(d_redresse);
    detecte.push_back(d_detecte);
    reconnait.push_back(d_reconnait);
  }
  std::printf("warm median: PNG and grey %.1f, deskew %.1f, detection %.1f, recognition %.1f ms (%zu lines)\n",
              mediane(charge), mediane(redresse), mediane(detecte), mediane(reconnait), lignes);
  rusage moi{};
  getrusage(RUSAGE_SELF, &moi);
  std::printf("peak RSS in process: %ld MiB\n", moi.ru_maxrss / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The in-process split runs in the conditions the program gives itself; the processes
  // started below get the environment as it was.
  vartel::plateforme::attente_passive_ajoutee();
  vartel::plateforme::regler_tas_programme();  // as the program does at its start
  vartel::plateforme::demander_tranches_courtes();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int tours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const auto lanceur = [](const std::vector<std::string>& a) { return lancer(a); };
  if (argc > 2 && std::string(argv[2]) == "qualite") return vartel::bench::mesurer_qualite(lanceur);
  const auto mesureur = [](const std::vector<std::string>& a) {
    vartel::bench::Processus p;
    p.code = lancer(a, &p.pic_kio, kPlafondTesseractMs, &p.cpu_ms);
    return p;
  };
  // "froid [rounds]": only the cold one-image readings beside Tesseract's.
  if (argc > 2 && std::string(argv[2]) == "froid")
    return vartel::bench::mesurer_froid(lanceur, mesureur, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
  if (argc > 2 && (std::string(argv[2]) == "cas" || std::string(argv[2]) == "cellules"))
    return vartel::bench::mesurer_cas(lanceur, mesureur, std::string(argv[2]) == "cellules");
  const fs::path png = fs::temp_directory_path() / ("vartel-bench-ocr-" + std::to_string(getpid()) + ".png");
  if (!rendre_page(png)) {
    std::fprintf(stderr, "convert failed\n");
    return 1;
  }
  // "etapes" as second argument: only the in-process split (the side by side takes minutes).
  const bool etapes_seules = argc > 2 && std::string(argv[2]) == "etapes";
  const bool tesseract = !etapes_seules && installer_tesseract();
  if (!tesseract && !etapes_seules) std::fprintf(stderr, "tesseract unavailable: side by side skipped\n");
  if (tesseract) {
    std::printf("1600x900, ten lines, %d interleaved runs each, medians\n", tours);
    Mesure libre, chargee;
    if (!mesurer(png, tours, libre)) return 1;
    afficher("idle machine:", libre);
    const Seul seul_libre = mesurer_seul(png, tours);
    Seul seul_charge;
    {
      const unsigned n = std::max(1u, std::thread::hardware_concurrency());
      vartel::plateforme::test::ProcessusOccupes charge(n);  // the loaded measure's busy cores
      if (!mesurer(png, tours, chargee)) return 1;
      char titre[64];
      std::snprintf(titre, sizeof titre, "%u busy processes:", n);
      afficher(titre, chargee);
      seul_charge = mesurer_seul(png, tours);
    }
    std::printf("loaded / idle: vartel %.2f, tesseract %.2f\n",
                mediane(chargee.vartel) / std::max(1.0, mediane(libre.vartel)),
                mediane(chargee.tesseract) / std::max(1.0, mediane(libre.tesseract)));
    afficher_seul(seul_libre, seul_charge);
  }
  const int r = par_etape(png, tours);
  fs::remove(png);
  return r;
}
