// Memory of the running program around image readings and corrections, on a private
// desktop with the stand-in language service: resident (RSS) and proportional (PSS) sizes
// of the hidden program after start, after 1 and 10 clipboard image readings (the image view
// still shown), then every 100 corrections up to the count asked (hidden after each), each
// figure once the program has settled, with the resident MiB of each kind of mapping.
// Usage: bench_memoire_lectures [corrections, default 500] [program, default this build's]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bureau_complet.h"

namespace {

using namespace std::chrono_literals;
using namespace vartel;
using essais::BureauComplet;
using essais::Cadre;

const std::string kReponse = "Corrigé.";

// Resident KiB of a process by kind of mapping, from its smaps, and its Rss and Pss.
struct Memoire {
  long rss = 0, pss = 0;
  std::map<std::string, long> parts;
};

std::string genre(const std::string& nom) {
  if (nom == "[heap]") return "tas";
  if (nom.empty()) return "anonyme";
  if (nom.find("/Vartel/versions/") != std::string::npos) return "programme";
  if (nom.find("libdnnl") != std::string::npos || nom.find("libgomp") != std::string::npos) return "oneDNN";
  if (nom.find("LLVM") != std::string::npos || nom.find("dri") != std::string::npos ||
      nom.find("libGL") != std::string::npos || nom.find("glapi") != std::string::npos)
    return "pilote GL";
  return "autres";
}

Memoire memoire(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
  Memoire m;
  std::string ligne, courant;
  while (std::getline(f, ligne)) {
    std::istringstream l(ligne);
    std::string cle;
    l >> cle;
    if (cle.find('-') != std::string::npos && cle.back() != ':') {
      std::string champ, nom;
      for (int k = 0; k < 4; ++k) l >> champ;
      std::getline(l >> std::ws, nom);
      courant = genre(nom);
      continue;
    }
    long v = 0;
    l >> v;
    if (cle == "Rss:") {
      m.rss += v;
      m.parts[courant] += v;
    }
    if (cle == "Pss:") m.pss += v;
  }
  return m;
}

long rss_depart = 0;

void mesurer(int pid, const std::string& quand) {
  std::this_thread::sleep_for(2s);  // the reading's threads gone, the window idle
  const Memoire m = memoire(pid);
  if (!rss_depart) rss_depart = m.rss;
  std::printf("%-30s RSS %6.1f MiB  PSS %6.1f MiB  (RSS %+6.1f MiB)  ", quand.c_str(), m.rss / 1024.0, m.pss / 1024.0,
              (m.rss - rss_depart) / 1024.0);
  for (const auto& [k, v] : m.parts) std::printf(" %s %.1f", k.c_str(), v / 1024.0);
  std::printf("\n");
  std::fflush(stdout);
}

// Shows the view the keys open, waits for the whole answer in it, and hides it.
bool geste(BureauComplet& b, const std::string& touches, const std::string& vue, bool lecture) {
  const size_t depuis = b.cadres().size();
  b.presser(touches);
  auto fini = [&](const Cadre& c) { return c.visible && c.vue == vue && c.octets == kReponse.size(); };
  if (lecture) {
    // The zone overlay, over the whole screen, takes the keyboard: Escape there reads the
    // clipboard's image. An Escape that came before it did is sent again.
    auto k = b.attendre_cadre(depuis, [](const Cadre& c) { return c.visible && c.fenetre != "460x440"; });
    if (!k) return false;
    bool lu = false;
    for (int essai = 0; essai < 3 && !lu; ++essai) {
      std::this_thread::sleep_for(300ms);
      b.presser("Escape");
      lu = b.attendre_cadre(*k + 1, fini, 10s).has_value();
    }
    if (!lu) return false;
  } else if (!b.attendre_cadre(depuis, fini, 90s)) {
    return false;
  }
  // The image view keeps the window shown (its closing key waits for the reading's capture
  // to end), and the next gesture takes the window over.
  if (lecture) return true;
  // A panel shown without the keyboard takes the key sent to its window; one that holds the
  // keyboard (shown over the image view) takes it from the desktop. A hidden frame is not
  // painted: the trace's last frame says it.
  const size_t montre = b.cadres().size();
  auto cache = [&] {
    auto c = b.cadres();
    return c.size() > montre && !c.back().visible;
  };
  for (int essai = 0; essai < 4; ++essai) {
    b.presser_dans_vartel("Escape");
    if (plateforme::test::attendre_que(cache, 4s)) return true;
    b.presser("Escape");
    if (plateforme::test::attendre_que(cache, 4s)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int corrections = argc > 1 ? std::max(0, std::atoi(argv[1])) : 500;
  std::string erreur;
  auto b = BureauComplet::demarrer(argc > 2 ? argv[2] : VARTEL_EXECUTABLE, {}, erreur);
  if (!b) {
    std::fprintf(stderr, "bureau : %s\n", erreur.c_str());
    return 1;
  }
  b->langue().repondeur([](const test::RequeteRecue&) { return test::reponse_flux_espacee({kReponse}, 0ms); });
  const auto png = b->dossier() / "texte.png";
  const auto conv = plateforme::test::executer_essai({"convert", "-size", "1200x300", "xc:white", "-font",
                                                      "DejaVu-Sans", "-pointsize", "40", "-fill", "black",
                                                      "-annotate", "+20+90", "Bonjour tout le monde, voici un texte",
                                                      "-annotate", "+20+200", "que la zone lit depuis une image.",
                                                      png.string()});
  if (conv.code != 0) {
    std::fprintf(stderr, "convert : %s\n", conv.sortie.c_str());
    return 1;
  }
  const int pid = b->pid_programme();
  std::printf("programme caché, mémoire après chaque étape (2 s de repos avant chaque mesure)\n");
  mesurer(pid, "au départ");
  for (int k = 1; k <= 10; ++k) {
    // xclip serves the image from a child of its own until another owner takes the clipboard.
    plateforme::test::executer_essai({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.string()});
    if (!geste(*b, "ctrl+alt+shift+i", "image", true)) {
      std::fprintf(stderr, "lecture %d : pas de réponse\n%s\n", k, b->diagnostic().c_str());
      return 1;
    }
    if (k == 1 || k == 10) mesurer(pid, "après " + std::to_string(k) + (k == 1 ? " lecture" : " lectures"));
  }
  for (int k = 1; k <= corrections; ++k) {
    if (!b->choisir_texte("Un texte a corriger.") || !geste(*b, "ctrl+alt+shift+c", "corriger", false)) {
      std::fprintf(stderr, "correction %d : pas de réponse\n%s\n", k, b->diagnostic().c_str());
      return 1;
    }
    if (k % 100 == 0 || k == corrections) mesurer(pid, "puis après " + std::to_string(k) + " corrections");
  }
  return 0;
}
