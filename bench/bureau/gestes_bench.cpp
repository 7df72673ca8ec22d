// The gesture road on a private X server (Xvfb started here):
// - from a shortcut press (xdotool) to the selected text in hand, by PRIMARY and by
//   Ctrl+C, median and max over 50 presses;
// - a 20 MB clipboard held by xclip: snapshot (read by INCR), restore, and reading it back
//   from us (served by INCR): times and the process's peak memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gestes/raccourcis.h"
#include "gestes/selection.h"
#include "vartel/plateforme/test/bureau_essai.h"

using namespace vartel;
using namespace vartel::plateforme;
using namespace vartel::plateforme::test;
using Horloge = std::chrono::steady_clock;

namespace {

double ms(Horloge::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so two readings show only growth of the peak.
long pic_memoire_kio() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void resumer(const char* nom, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-34s aucune mesure\n", nom);
    return;
  }
  std::sort(v.begin(), v.end());
  // With an even count this takes the upper middle value: for 50 presses, the 26th smallest.
  std::printf("%-34s médiane %7.1f ms   max %7.1f ms   (%zu pressions)\n", nom, v[v.size() / 2], v.back(), v.size());
}

// Two timings of the same presses, so both lists have the same length; the first also includes
// xdotool's start-up and the delivery of the key.
struct Mesures {
  std::vector<double> depuis_xdotool, depuis_pression;
};

// 50 presses, each read through the selection reader; `attendu` must be what it reads.
Mesures presses(RaccourcisGlobaux&, Recepteur<PressionRaccourci>& recu, coquille::Bureau& bureau,
                const std::string& attendu) {
  Mesures m;
  for (int i = 0; i < 50; ++i) {
    auto t0 = Horloge::now();
    auto envoi = ProgrammeEssai::lancer({"xdotool", "key", "ctrl+alt+shift+c"});
    auto p = recu.recevoir_pendant(std::chrono::seconds(5));
    // A press that does not arrive within 5 s leaves no figure, so a series can hold fewer than 50
    // values.
    if (!p.ok()) continue;
    auto t1 = Horloge::now();
    auto lu = coquille::lire_selection(bureau);
    auto t2 = Horloge::now();
    // A wrong reading is printed and left out, so that a fast failure cannot lower the median.
    if (lu.texte != attendu) {
      std::printf("  pression %d : lu « %s »\n", i, lu.texte.c_str());
      continue;
    }
    // Both figures stop at t2. The wait for xdotool to exit comes afterwards and is not counted.
    m.depuis_xdotool.push_back(ms(t2 - t0));
    m.depuis_pression.push_back(ms(t2 - t1));
    while (envoi->en_cours()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return m;
}

}  // namespace

int main() {
  auto x = ServeurXEssai::demarrer();
  if (!x) {
    std::fprintf(stderr, "Xvfb ne démarre pas\n");
    return 1;
  }
  DossierEssai dossier;
  auto c = canal<PressionRaccourci>();
  auto raccourcis = std::move(creer_raccourcis_globaux(c.first, nullptr)).valeur();
  // Must stay the same combination as the "ctrl+alt+shift+c" that presses() sends, or no press is
  // received and the series stay empty.
  if (!raccourcis->enregistrer({MOD_CTRL | MOD_ALT | MOD_SHIFT, "KeyC"}).ok()) return 1;
  auto fenetres = std::move(creer_fenetres()).valeur();
  auto clavier = std::move(creer_clavier()).valeur();
  auto pp = std::move(creer_presse_papiers()).valeur();
  auto primaire = std::move(creer_selection_primaire()).valeur();
  // Holds raw pointers into the four owners above, which must outlive it.
  coquille::Bureau bureau{fenetres.get(), clavier.get(), pp.get(), primaire.get()};

  auto client = [&](const std::string& nom, std::vector<std::string> options) {
    auto journal = dossier.chemin() / nom;
    std::vector<std::string> argv = {CLIENT_TEXTE, journal.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    auto p = ProgrammeEssai::lancer(argv);
    // Waits until the client's log begins with "pret", so that no press is sent before the client
    // reports itself ready.
    attendre_que([&] { return lire_fichier_essai(journal).rfind("pret", 0) == 0; });
    return p;
  };

  {
    auto avec_primaire = client("primaire", {"--texte", "texte surligné", "--primaire"});
    // Reading the selection depends on the window in front, so the presses wait until there is
    // one.
    attendre_que([&] { return fenetres->fenetre_avant() != 0; });
    auto m = presses(*raccourcis, c.second, bureau, "texte surligné");
    resumer("PRIMARY, depuis xdotool", m.depuis_xdotool);
    resumer("PRIMARY, depuis la pression", m.depuis_pression);
  }
  {
    // Started without --primaire, so the text has to come through the copy keystroke instead of
    // PRIMARY.
    auto sans_primaire = client("copie", {"--texte", "texte copié"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto m = presses(*raccourcis, c.second, bureau, "texte copié");
    resumer("Ctrl+C, depuis xdotool", m.depuis_xdotool);
    resumer("Ctrl+C, depuis la pression", m.depuis_pression);
  }

  // A 20 MB clipboard of another program.
  std::string gros(20u << 20, '\0');
  // The fixed seed gives the same bytes on each run, and random bytes include zeros, which would
  // expose any handling of the data as a C string.
  std::mt19937 alea(7);
  for (auto& o : gros) o = static_cast<char>(alea());
  auto fichier = dossier.chemin() / "gros";
  ecrire_fichier_essai(fichier, gros);
  // Read before xclip starts; read later, it might already include xclip's takeover, and the wait
  // below would see no change.
  auto avant = pp->numero_sequence();
  auto xclip = ProgrammeEssai::lancer({"xclip", "-quiet", "-selection", "clipboard", "-t", "application/x-gros", "-i",
                                       fichier.string()});
  attendre_que([&] { return pp->numero_sequence() != avant; });
  // Taken once the 20 MiB payload exists, so the baseline already counts it. The final peak adds
  // the snapshot, the restore and the output read back into this process.
  long memoire_avant = pic_memoire_kio();
  auto t0 = Horloge::now();
  auto copie = pp->sauver();
  auto t1 = Horloge::now();
  // Only the size is checked here; the bytes are compared after the round trip, when the result is
  // printed.
  if (!copie || copie->formats.empty() || copie->formats[0].octets.size() != gros.size()) {
    std::fprintf(stderr, "copie de 20 Mo manquée\n");
    return 1;
  }
  auto r = pp->restaurer(*copie);
  auto t2 = Horloge::now();
  // This time includes xclip's own start-up as well as the transfer.
  auto relu = executer_essai({"xclip", "-selection", "clipboard", "-t", "application/x-gros", "-o"},
                             std::chrono::seconds(60));
  auto t3 = Horloge::now();
  // "identique" needs both a successful restore and a byte-for-byte match with the original; a
  // mismatch is printed but does not change the exit code.
  std::printf("20 Mo : copie %.0f ms, remise %.0f ms, relecture par xclip %.0f ms (%s)\n", ms(t1 - t0), ms(t2 - t1),
              ms(t3 - t2), r.ok() && relu.sortie == gros ? "identique" : "DIFFÉRENTE");
  std::printf("20 Mo : pic mémoire du processus %ld Mio (avant la copie %ld Mio)\n", pic_memoire_kio() / 1024,
              memoire_avant / 1024);
  return 0;
}
