// The real program on a private desktop, from the frame trace (VARTEL_TRACE_CADRES):
//  - press to window: the correction shortcut pressed over a selected text until the first
//    painted frame of the shown window;
//  - last streamed byte to frame: the stand-in service holds a translation's last piece,
//    releases it while the window sits idle, and the time until the painted frame that
//    holds the whole answer.
// The press is timed from just before xdotool starts; its own start-up is printed apart.
// Usage: bench_fenetre_reelle [runs, default 15]
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bureau_complet.h"

namespace {

using namespace std::chrono_literals;
using namespace vartel;
using essais::BureauComplet;
using essais::Cadre;

double ms(long long ns) { return static_cast<double>(ns) / 1e6; }

void imprimer(const char* titre, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%s : aucune mesure\n", titre);
    return;
  }
  std::sort(v.begin(), v.end());
  std::printf("%s : médiane %.1f ms, min %.1f ms, max %.1f ms (%zu essais)\n", titre, v[v.size() / 2], v.front(),
              v.back(), v.size());
}

// Hides the window (close key) and waits for the hidden frame.
bool cacher(BureauComplet& b) {
  const size_t depuis = b.cadres().size();
  b.presser_dans_vartel("Escape");
  return vartel::plateforme::test::attendre_que([&] {
    auto c = b.cadres();
    return c.size() > depuis && !c.back().visible;
  });
}

// A gate the server's thread waits at before the last write.
struct Porte {
  std::mutex m;
  std::condition_variable cv;
  bool ouverte = false;
  long long ecrit_ns = 0;
  void attendre() {
    std::unique_lock g(m);
    cv.wait_for(g, 10s, [&] { return ouverte; });
  }
  void ouvrir() {
    {
      std::lock_guard g(m);
      ouverte = true;
    }
    cv.notify_all();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int essais = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::string erreur;
  auto b = BureauComplet::demarrer(VARTEL_EXECUTABLE, {}, erreur);
  if (!b) {
    std::fprintf(stderr, "bureau : %s\n", erreur.c_str());
    return 1;
  }
  b->langue().repondeur([](const test::RequeteRecue&) { return test::reponse_flux_espacee({"Corrigé."}, 0ms); });

  std::vector<double> appui, appui_construit;
  for (int i = 0; i < essais; ++i) {
    if (!b->choisir_texte("Un texte a corriger.")) continue;
    std::this_thread::sleep_for(300ms);  // the hidden window asleep
    const size_t depuis = b->cadres().size();
    const long long t0 = essais::maintenant_ns();
    b->presser("ctrl+alt+shift+c");
    auto k = b->attendre_cadre(depuis, [](const Cadre& c) { return c.visible; });
    if (k) {
      auto c = b->cadres()[*k];
      appui.push_back(ms(*c.peint_ns - t0));
      appui_construit.push_back(ms(c.ns - t0));
    }
    cacher(*b);
  }

  const std::vector<std::string> pieces = {"The first part ", "of a translation ", "streamed ", "piece by piece, ",
                                           "then its last piece."};
  size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  std::vector<double> dernier;
  for (int i = 0; i < essais; ++i) {
    auto porte = std::make_shared<Porte>();
    auto r = test::reponse_flux_espacee(pieces, 5ms);
    r.morceaux.back().avant = [porte] { porte->attendre(); };
    r.morceaux.back().apres = [porte] {
      std::lock_guard g(porte->m);
      porte->ecrit_ns = essais::maintenant_ns();
    };
    b->langue().programmer(std::move(r));
    if (!b->choisir_texte("Un texte à traduire.")) continue;
    const size_t depuis = b->cadres().size();
    b->presser("ctrl+alt+shift+t");
    const size_t avant_dernier = total - pieces.back().size();
    auto k = b->attendre_cadre(depuis, [&](const Cadre& c) { return c.visible && c.octets == avant_dernier; });
    if (!k) {
      porte->ouvrir();
      continue;
    }
    std::this_thread::sleep_for(300ms);  // the loop idle between two polls
    const size_t apres_attente = b->cadres().size();
    porte->ouvrir();
    auto f = b->attendre_cadre(apres_attente, [&](const Cadre& c) { return c.octets == total; });
    long long ecrit;
    {
      std::lock_guard g(porte->m);
      ecrit = porte->ecrit_ns;
    }
    if (f && ecrit) dernier.push_back(ms(*b->cadres()[*f].peint_ns - ecrit));
    cacher(*b);
  }

  // What the press itself costs before the key reaches the server: xdotool starting and
  // opening its X connection, with a request that sends no key.
  std::vector<double> outil;
  for (int i = 0; i < essais; ++i) {
    const long long t0 = essais::maintenant_ns();
    plateforme::test::executer_essai({"xdotool", "getmouselocation"});
    outil.push_back(ms(essais::maintenant_ns() - t0));
  }

  std::printf("fenêtre réelle sur Xvfb, trace des cadres\n");
  imprimer("xdotool seul (départ et connexion, compris dans l'appui)", outil);
  imprimer("appui du raccourci -> premier cadre peint de la fenêtre", appui);
  imprimer("appui du raccourci -> cadre construit (avant peinture)", appui_construit);
  imprimer("dernier octet du flux -> cadre peint qui le montre", dernier);
  return 0;
}
