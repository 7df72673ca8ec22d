/*
 * Runs the real program on a private X server, beside a window manager, a replacement language
 * service and a Tk notepad, and drives it from outside as a user would. demarrer must succeed
 * first: it starts the pieces in order and records the paths, window ids and launch command the
 * other methods rely on. Tests then act through xdotool and Tcl commands, and observe through
 * files that are polled: the frame trace, the notepad's text and the logs. The destructor stops
 * the programs before the language service.
 */
#include "bureau_complet.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace vartel::essais {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::test::attendre_que;
using plateforme::test::executer_essai;
using plateforme::test::lire_fichier_essai;
using plateforme::test::ProgrammeEssai;

// ---- frame trace

namespace {

// The leading space in the search keeps a name from matching the end of a longer one. In "cadre 12
// vue=menu octets=5", "vue" gives "menu". For the last field, find returns npos and substr stops
// at the end of the line. A missing field and an empty one both give an empty string.
std::string champ(const std::string& ligne, const std::string& nom) {
  auto p = ligne.find(" " + nom + "=");
  if (p == std::string::npos) return {};
  p += nom.size() + 2;
  return ligne.substr(p, ligne.find(' ', p) - p);
}

}  // namespace

std::vector<test::RequeteRecue> gestes_recus(test::ServeurLangue& langue) {
  std::vector<test::RequeteRecue> v;
  for (auto& r : langue.requetes())
    if (r.chemin.ends_with("/geste")) v.push_back(std::move(r));
  return v;
}

// The steady clock does not jump when the time of day is set, so the difference between two
// readings stays a true duration.
long long maintenant_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A "cadre" line opens a frame; the first "peint" or "inchange" line after it says when it reached
// the screen, and later ones for the same frame are ignored. Thus "cadre 100", "peint 130", "peint
// 150" give one frame with ns 100 and peint_ns 130. A frame not painted yet is returned too,
// without peint_ns.
std::vector<Cadre> lire_trace(const fs::path& fichier) {
  std::vector<Cadre> cadres;
  // Read while the program appends to it: a line without its end is still being written (a
  // line across a page boundary shows in two steps), and a cut one would read as a frame
  // hidden, without error or request.
  std::string texte = lire_fichier_essai(fichier);
  // Keeps whole lines only: "ab\ncd" has its last line feed at 2 and is cut to 3 bytes, "ab\n".
  const auto fin = texte.rfind('\n');
  texte.resize(fin == std::string::npos ? 0 : fin + 1);
  std::istringstream flux(texte);
  for (std::string ligne; std::getline(flux, ligne);) {
    std::istringstream mots(ligne);
    std::string genre;
    long long ns = 0;
    if (!(mots >> genre >> ns)) continue;
    if (genre == "cadre") {
      Cadre c;
      c.ns = ns;
      c.vue = champ(ligne, "vue");
      c.visible = champ(ligne, "visible") == "1";
      auto octets = champ(ligne, "octets");
      // std::stoul throws on an empty string, so a missing field is turned into 0 first.
      c.octets = octets.empty() ? 0 : std::stoul(octets);
      c.attente = champ(ligne, "attente") == "1";
      c.erreur = champ(ligne, "erreur") == "1";
      // Taken up to the end of the line, not through champ, so a status holding spaces stays
      // whole; the field therefore has to come last. 8 is the length of " statut=".
      if (auto p = ligne.find(" statut="); p != std::string::npos) c.statut = ligne.substr(p + 8);
      cadres.push_back(std::move(c));
    } else if ((genre == "peint" || genre == "inchange") && !cadres.empty() && !cadres.back().peint_ns) {
      // Unchanged, the frame was on screen already: shown all the same.
      cadres.back().peint_ns = ns;
      cadres.back().rendu = genre == "peint";
      cadres.back().disposition = champ(ligne, "disposition");
      cadres.back().fenetre = champ(ligne, "fenetre");
    }
  }
  return cadres;
}

// Gives the index of the first painted frame at or after `depuis` that meets the condition, or
// nothing at the time limit. Frames are read afresh at each poll. As the trace only grows by
// appending, an index stays good across calls: passing the one found plus one looks for a later
// frame.
std::optional<size_t> BureauComplet::attendre_cadre(size_t depuis, const std::function<bool(const Cadre&)>& condition,
                                                    std::chrono::milliseconds limite, std::source_location ou) const {
  std::optional<size_t> trouve;
  attendre_que(
      [&] {
        auto c = cadres();
        for (size_t i = depuis; i < c.size(); ++i)
          if (c[i].peint_ns && condition(c[i])) {
            trouve = i;
            return true;
          }
        return false;
      },
      limite, ou);
  return trouve;
}

// ---- the desktop

std::unique_ptr<BureauComplet> BureauComplet::demarrer(const std::string& programme, const OptionsBureau& options,
                                                       std::string& erreur) {
  // Owned from the start: any early return below runs the destructor, which stops whatever had
  // been started by then.
  std::unique_ptr<BureauComplet> b(new BureauComplet);
  b->x_ = plateforme::test::ServeurXEssai::demarrer();
  if (!b->x_) {
    erreur = "Xvfb ne démarre pas";
    return nullptr;
  }
  if (!b->x_->demarrer_gestionnaire(options.gestionnaire)) {
    erreur = plateforme::test::nom_gestionnaire(options.gestionnaire) + " ne démarre pas";
    return nullptr;
  }
  if (!b->langue_.demarrer()) {
    erreur = "le service de langue de remplacement ne démarre pas";
    return nullptr;
  }
  const fs::path home = b->home();
  const fs::path donnees = home / "l", config = home / "c";
  // A copy started from outside its installation installs itself and hands over: unless the
  // test wants that, run an installed one, as the launcher would.
  fs::path copie = programme;
  if (!options.depuis_construction) {
    copie = donnees / "Vartel/versions/essai/vartel";
    fs::create_directories(copie.parent_path());
    std::error_code ec;
    // A hard link avoids copying the binary but cannot cross file systems; the plain copy covers
    // that case.
    fs::create_hard_link(programme, copie, ec);
    if (ec) fs::copy_file(programme, copie);
  }
  fs::create_directories(donnees / "brumelis/Vartel/data");
  plateforme::test::ecrire_fichier_essai(donnees / "brumelis/Vartel/data/accueil-fait", "1\n");
  fs::create_directories(config);

  b->bloc_ = b->dossier_.chemin() / "bloc";
  fs::create_directories(b->bloc_);
  b->bloc_notes_ = ProgrammeEssai::lancer({"wish", BLOC_NOTES, b->bloc_.string(), options.bloc_notes},
                                          b->dossier_.chemin() / "wish.log");
  // The file `pret` is the notepad's sign that it is up; without it, its log becomes the error
  // text.
  if (!attendre_que([&] { return fs::exists(b->bloc_ / "pret"); })) {
    erreur = "le bloc-notes ne démarre pas : " + lire_fichier_essai(b->dossier_.chemin() / "wish.log");
    return nullptr;
  }

  b->trace_ = b->dossier_.chemin() / "trace";
  b->sortie_vartel_ = b->dossier_.chemin() / "vartel.log";
  std::vector<std::string> env = {"env",
                                  "HOME=" + home.string(),
                                  "XDG_DATA_HOME=" + donnees.string(),
                                  "XDG_CONFIG_HOME=" + config.string(),
                                  "XDG_SESSION_TYPE=x11",
                                  "VARTEL_API_URL=" + b->langue_.url_base(),
                                  "VARTEL_ACCESS_CODE=essai",
                                  "VARTEL_TRACE_CADRES=" + b->trace_.string()};
  // A private session bus whose settings portal answers dark (it starts the program once
  // it owns its name); otherwise no session bus at all, and none launched behind our back
  // (an address where nothing listens).
  std::vector<std::string> argv = {"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "sans-bus").string()};
  if (options.sombre) argv = {BUS_PRIVE, options.portail, "1", "--"};
  // Kept for later launches, with the program's path as the last element: second_lancement reads
  // it there, and commande drops it to put another in its place.
  b->lancement_ = env;
  b->lancement_.push_back(copie.string());
  // For sh -c, the first word after the script is $0, here the path of `code`, and the launch
  // command appended below becomes "$@". The order of these insertions is thus what makes the
  // script work.
  if (options.depuis_construction) {
    // The first start ends once it has handed over; its exit code is kept.
    argv.insert(argv.end(), {"sh", "-c", "\"$@\"; echo $? > \"$0\"", (b->dossier_.chemin() / "code").string()});
  }
  argv.insert(argv.end(), b->lancement_.begin(), b->lancement_.end());
  b->vartel_ = ProgrammeEssai::lancer(argv, b->sortie_vartel_);
  // Hidden after its second frame; the shortcuts are registered before the first.
  if (!attendre_que(
          [&] {
            auto c = b->cadres();
            return c.size() >= 2 && !c.back().visible;
          },
          40s)) {
    erreur = "le programme ne démarre pas : " + lire_fichier_essai(b->sortie_vartel_);
    return nullptr;
  }
  if (options.depuis_construction) {
    // The instance runs from the private home: no other process can be started from there.
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::error_code ec;
      auto exe = fs::read_symlink(e.path() / "exe", ec);
      // Entries without a readable exe link, such as /proc/meminfo or a process that has just
      // ended, are skipped through `ec`. The final slash keeps a sibling such as "home2" from
      // passing as "home".
      if (ec || exe.string().rfind(home.string() + "/", 0) != 0) continue;
      b->pid_instance_ = std::stoi(e.path().filename().string());
      b->exe_instance_ = exe;
    }
    if (!b->pid_instance_) {
      erreur = "pas d'instance lancée depuis la copie installée : " + lire_fichier_essai(b->sortie_vartel_);
      return nullptr;
    }
  }
  // xdotool fails as long as no window matches, so the search is repeated. stoul stops at the
  // first line feed: of several ids, the first is kept. A timeout shows as an id still at zero.
  attendre_que([&] {
    auto r = executer_essai({"xdotool", "search", "--name", "^Vartel - "});
    if (r.code != 0 || r.sortie.empty()) return false;
    b->fenetre_vartel_ = std::stoul(r.sortie);
    return true;
  });
  if (!b->fenetre_vartel_) {
    erreur = "pas de fenêtre Vartel";
    return nullptr;
  }
  auto r = executer_essai({"xdotool", "search", "--name", "^Bloc-notes essai$"});
  // Extraction stops at white space, which drops the line feed and keeps a single id.
  std::istringstream(r.sortie) >> b->fenetre_bloc_;
  if (b->fenetre_bloc_.empty()) {
    erreur = "pas de fenêtre du bloc-notes";
    return nullptr;
  }
  return b;
}

BureauComplet::~BureauComplet() {
  if (pid_instance_) {
    // Not our child: asked to stop, then waited for through /proc.
    ::kill(pid_instance_, SIGTERM);
    const auto proc = fs::path("/proc") / std::to_string(pid_instance_);
    // The /proc entry goes away once the process has ended and been reaped; after five seconds
    // without that, it is killed outright.
    if (!attendre_que([&] { return !fs::exists(proc); }, 5s)) ::kill(pid_instance_, SIGKILL);
  }
  vartel_.reset();
  bloc_notes_.reset();
  langue_.arreter();
}

// Hands a Tcl command to the notepad through a file and waits for its `fait` file to change. True
// says that the command was taken up, not what it changed, so choisir_texte checks the text as
// well.
bool BureauComplet::commande_application(const std::string& tcl, std::source_location ou) {
  const auto fait = bloc_ / "fait";
  // Read before the command is published: a quick answer read as the old state would leave the
  // wait below without any change to see.
  const auto avant = lire_fichier_essai(fait);
  {
    // The inner block closes the stream, so the command is fully written before the rename.
    std::ofstream f(bloc_ / "commande.tmp", std::ios::binary);
    f << tcl << "\n";
  }
  // A rename within one directory is atomic: the notepad sees either no command or a complete one.
  fs::rename(bloc_ / "commande.tmp", bloc_ / "commande.tcl");
  return attendre_que([&] { return lire_fichier_essai(fait) != avant; }, std::chrono::seconds(15), ou);
}

unsigned long BureauComplet::fenetre_application() const { return std::stoul(fenetre_bloc_); }

// The text travels between Tcl braces, which prevent any substitution, so its own braces must be
// balanced. Succeeds only when the notepad reports this very text and its window is the active
// one, so that keys pressed next go to it.
bool BureauComplet::choisir_texte(const std::string& texte, std::source_location ou) {
  if (!commande_application("choisir {" + texte + "}", ou) ||
      !attendre_que([&] { return texte_application() == texte; }, std::chrono::seconds(15), ou))
    return false;
  executer_essai({"xdotool", "windowactivate", "--sync", fenetre_bloc_});
  return attendre_que([&] { return std::to_string(plateforme::test::fenetre_active_essai()) == fenetre_bloc_; }, 5s, ou);
}

std::string BureauComplet::texte_application() const { return lire_fichier_essai(bloc_ / "texte"); }

// Without a window, the keys go through the X server like those of a real keyboard, so global
// shortcuts see them too. Modifiers held at that moment are released first.
void BureauComplet::presser(const std::string& touches) { executer_essai({"xdotool", "key", "--clearmodifiers", touches}); }

// With --window the events are sent straight to that window, whichever one has the focus.
void BureauComplet::presser_dans_vartel(const std::string& touches) {
  executer_essai({"xdotool", "key", "--window", std::to_string(fenetre_vartel_), touches});
}

void BureauComplet::taper(const std::string& texte) {
  executer_essai({"xdotool", "type", "--delay", "5", texte});
}

// Reuses the environment of the first start, so the new process shares its home, service address
// and trace file. lancement_ begins with its own "env", which adds to the bus address set by the
// outer one. Needs a demarrer that got as far as filling lancement_.
std::vector<std::string> BureauComplet::commande(const fs::path& programme, const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dossier_.chemin() / "sans-bus").string()};
  argv.insert(argv.end(), lancement_.begin(), lancement_.end() - 1);
  argv.push_back(programme.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

int BureauComplet::lancement(const fs::path& programme, const std::vector<std::string>& arguments) {
  // Its output is read to its end: every process the launch starts has ended by then.
  return executer_essai(commande(programme, arguments), 30s).code;
}

int BureauComplet::second_lancement(const std::vector<std::string>& arguments) {
  return lancement(lancement_.back(), arguments);
}

bool BureauComplet::capturer(const fs::path& png) {
  fs::create_directories(png.parent_path());
  return executer_essai({"import", "-window", std::to_string(fenetre_vartel_), png.string()}).code == 0;
}

// The shell creates the file empty before writing the code to it, so empty means not ended yet, as
// does a missing file; "0\n" gives 0.
std::optional<int> BureauComplet::code_premier_lancement() const {
  auto texte = lire_fichier_essai(dossier_.chemin() / "code");
  if (texte.empty()) return std::nullopt;
  return std::stoi(texte);
}

// After a hand-over, the child first launched is no longer the program, so the instance found in
// /proc comes first.
int BureauComplet::pid_programme() const { return pid_instance_ ? pid_instance_ : vartel_->pid(); }

std::string BureauComplet::presse_papiers() const {
  return executer_essai({"xclip", "-o", "-selection", "clipboard"}).sortie;
}

std::string BureauComplet::diagnostic() const {
  std::string d = "programme :\n" + lire_fichier_essai(sortie_vartel_) + "\ntrace (fin) :\n";
  auto t = lire_fichier_essai(trace_);
  // Cut by bytes, so the first line may be partial: a trace of 10000 bytes is shown from offset
  // 7000.
  d += t.size() > 3000 ? t.substr(t.size() - 3000) : t;
  return d;
}

}  // namespace vartel::essais
