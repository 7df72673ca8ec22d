/*
 * Runs desktop tests against real programs: it starts and stops processes, sets up a virtual X
 * server with a window manager, and waits for conditions within time limits. ServeurXEssai puts
 * its display number in DISPLAY, which the programs started later inherit and which the helpers
 * that open the default display use, so the server has to be started before them. Process owners
 * stop and reap their children in their destructors. The waits of executer_essai and attendre_que
 * also share one optional time budget, and a wait given up is reported on stderr with the caller's
 * place.
 */
#include "vartel/plateforme/test/bureau_essai.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

// Handed to the started programs as it stands at that moment, so a DISPLAY set by ServeurXEssai
// reaches them.
extern char** environ;

namespace vartel::plateforme::test {

namespace {

// Starts argv[0], looked up in PATH, with the three descriptors as its standard streams; gives the
// pid, or -1 when the start fails. The caller keeps its descriptors and closes them itself. The
// copies made by dup2 lose O_CLOEXEC, so they survive the exec while the originals do not.
int lancer_avec(const std::vector<std::string>& argv, int entree, int sortie, int erreurs) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, entree, 0);
  posix_spawn_file_actions_adddup2(&actions, sortie, 1);
  posix_spawn_file_actions_adddup2(&actions, erreurs, 2);
  std::vector<char*> args;
  // posix_spawnp wants non-const pointers but does not change the strings, which argv keeps alive
  // during the call.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Asks with SIGTERM, checks about 100 times at 10 ms intervals, so for about one second, then
// kills. Each way out after the signal reaps the child, so no zombie stays behind.
void arreter(int pid) {
  // Needed before kill: a pid of 0 or -1 would signal a whole group of processes instead of one.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

std::unique_ptr<ProgrammeEssai> ProgrammeEssai::lancer(const std::vector<std::string>& argv,
                                                       const std::optional<std::filesystem::path>& sortie) {
  int nul = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Standard output and error share this descriptor. The file is appended to, so text from an
  // earlier run stays at its head.
  int out = sortie ? open(sortie->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : nul;
  int pid = lancer_avec(argv, nul, out, out);
  // Without an output file, out is nul itself, which must be closed once.
  if (out != nul) close(out);
  close(nul);
  if (pid <= 0) return nullptr;
  return std::unique_ptr<ProgrammeEssai>(new ProgrammeEssai(pid));
}

ProgrammeEssai::~ProgrammeEssai() { arreter(pid_); }

// Loads the machine with n children that spin until the destructor kills them. A fork that fails
// is skipped, so there may be fewer than n.
ProcessusOccupes::ProcessusOccupes(unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    const pid_t p = fork();
    if (p == 0) {
      // The child stays in this loop and so never returns into the test's code; volatile keeps the
      // loop from being optimized away.
      volatile unsigned long x = 0;
      for (;;) x = x + 1;
    }
    if (p > 0) enfants_.push_back(p);
  }
}

ProcessusOccupes::~ProcessusOccupes() {
  // All are killed before the first is waited for, so none goes on spinning while another is
  // reaped.
  for (int p : enfants_) kill(p, SIGKILL);
  for (int p : enfants_) waitpid(p, nullptr, 0);
}

bool ProgrammeEssai::en_cours() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    // The child is reaped and the system may reuse its number: forgetting it keeps the destructor
    // from signalling another process.
    pid_ = -1;
    return false;
  }
  return true;
}

namespace {

using Horloge = std::chrono::steady_clock;

// Shared by all the waits of the process, hence the mutex. An empty fin means that no budget is in
// force.
struct Budget {
  std::mutex verrou;
  std::optional<Horloge::time_point> fin;
  std::chrono::milliseconds total{0};
};
Budget& budget() {
  static Budget b;
  return b;
}

// A wait of at most `limite` from now, within the budget: when it ends, and why it would.
struct FinAttente {
  Horloge::time_point debut, fin;
  std::string raison;
};
// The nearer end wins: with a limite of 5000 ms and a budget that ends in 1200 ms, the wait ends
// in 1200 ms and the reason names the budget.
FinAttente fin_attente(std::chrono::milliseconds limite) {
  FinAttente f{Horloge::now(), {}, "limite de " + std::to_string(limite.count()) + " ms"};
  f.fin = f.debut + limite;
  std::lock_guard g(budget().verrou);
  if (budget().fin && *budget().fin < f.fin) {
    f.fin = *budget().fin;
    f.raison = "budget des attentes du test épuisé : " + std::to_string(budget().total.count()) + " ms";
  }
  return f;
}

// Writes a line such as "essai.cpp:42: attente vaine pendant 2000 ms (limite de 2000 ms)".
void dire_abandon(const FinAttente& f, const std::string& quoi, const std::source_location& ou) {
  const auto attendu = std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - f.debut).count();
  std::fprintf(stderr, "%s:%u: %s pendant %lld ms (%s)\n", ou.file_name(), static_cast<unsigned>(ou.line()),
               quoi.c_str(), static_cast<long long>(attendu), f.raison.c_str());
}

}  // namespace

// Collects the standard output; the error output goes to /dev/null. On a timeout the program is
// stopped and the output read so far is returned, with code left at its initial value.
SortieEssai executer_essai(const std::vector<std::string>& argv, std::chrono::milliseconds limite,
                           std::source_location ou) {
  int tube[2];
  SortieEssai s;
  if (pipe2(tube, O_CLOEXEC) != 0) return s;
  int nul = open("/dev/null", O_RDWR | O_CLOEXEC);
  int pid = lancer_avec(argv, nul, tube[1], nul);
  close(nul);
  // While this process held a writing end, read would not report the end of the output.
  close(tube[1]);
  if (pid <= 0) {
    close(tube[0]);
    return s;
  }
  const FinAttente f = fin_attente(limite);
  char tampon[65536];
  for (;;) {
    auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(f.fin - Horloge::now()).count();
    if (reste <= 0) {
      close(tube[0]);
      arreter(pid);
      dire_abandon(f, argv.empty() ? "programme arrêté" : argv[0] + " arrêté", ou);
      return s;
    }
    pollfd p{tube[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline is checked again.
    if (poll(&p, 1, static_cast<int>(reste)) <= 0) continue;
    ssize_t n = read(tube[0], tampon, sizeof tampon);
    if (n <= 0) break;
    s.sortie.append(tampon, static_cast<std::size_t>(n));
  }
  close(tube[0]);
  // A program may close its output and run on: its end is waited for within the same time.
  int statut = 0;
  while (waitpid(pid, &statut, WNOHANG) != pid) {
    if (Horloge::now() >= f.fin) {
      arreter(pid);
      dire_abandon(f, argv.empty() ? "programme arrêté" : argv[0] + " arrêté", ou);
      return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A program ended by a signal gets 128 plus its number, as in a shell: SIGKILL (9) gives 137.
  s.code = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  return s;
}

// Starts Xvfb and lets it choose a free display: with -displayfd it writes the number and a
// newline to the given descriptor once it is ready. Null when it does not start or sends no
// number.
std::unique_ptr<ServeurXEssai> ServeurXEssai::demarrer(int largeur, int hauteur) {
  int tube[2];
  if (pipe2(tube, O_CLOEXEC) != 0) return nullptr;
  // The writing end must survive the exec: a plain copy without O_CLOEXEC.
  int fd = dup(tube[1]);
  close(tube[1]);
  std::string ecran = std::to_string(largeur) + "x" + std::to_string(hauteur) + "x24";
  int nul = open("/dev/null", O_RDWR | O_CLOEXEC);
  int pid = lancer_avec({"Xvfb", "-displayfd", std::to_string(fd), "-screen", "0", ecran, "-nolisten", "tcp"}, nul, nul,
                        nul);
  close(nul);
  // With both writing ends closed here, an Xvfb that ends early gives an end of file at once
  // instead of a 10 s wait.
  close(fd);
  if (pid <= 0) {
    close(tube[0]);
    return nullptr;
  }
  auto serveur = std::unique_ptr<ServeurXEssai>(new ServeurXEssai);
  // Owned from here on, so the early return below stops Xvfb too.
  serveur->xvfb_ = std::unique_ptr<ProgrammeEssai>(new ProgrammeEssai(pid));
  // Read one character at a time up to the newline: "99\n" gives the display ":99".
  std::string numero;
  pollfd p{tube[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 10000) > 0 && read(tube[0], &c, 1) == 1 && c != '\n') numero += c;
  close(tube[0]);
  if (numero.empty()) return nullptr;
  serveur->affichage_ = ":" + numero;
  setenv("DISPLAY", serveur->affichage_.c_str(), 1);
  return serveur;
}

std::string nom_gestionnaire(GestionnaireEssai g) { return g == GestionnaireEssai::openbox ? "openbox" : "xfwm4"; }

namespace {

// Tells whether a window manager has set its check window on the root, as the EWMH convention
// asks. The call also succeeds for a missing property, hence the test that one item came back.
bool gestionnaire_annonce() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Atom a = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long n, reste;
  unsigned char* donnees = nullptr;
  bool la = XGetWindowProperty(d, DefaultRootWindow(d), a, 0, 1, False, XA_WINDOW, &type, &format, &n, &reste,
                               &donnees) == Success &&
            n == 1;
  if (donnees) XFree(donnees);
  XCloseDisplay(d);
  return la;
}

}  // namespace

// On a loaded machine the window manager sometimes ends at once: it is started again,
// after a pause that grows with each try.
bool ServeurXEssai::demarrer_gestionnaire(GestionnaireEssai g) {
  for (int essai = 0; essai < 5; ++essai) {
    // The pauses are 250, 500, 750 and 1000 ms; the first try has none.
    if (essai > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250 * essai));
    if (g == GestionnaireEssai::openbox) {
      gestionnaire_ = ProgrammeEssai::lancer({"openbox", "--sm-disable"});
    } else if (!demarrer_xfwm4()) {
      continue;
    }
    // A program that could not even be launched ends the tries; the repeats are for one that
    // starts and then ends.
    if (!gestionnaire_) return false;
    // Also stops waiting when the manager has ended, so that the next try need not sit out the 10
    // seconds. That is why the line below asks again whether it runs.
    bool la = attendre_que([&] { return !gestionnaire_->en_cours() || gestionnaire_annonce(); }, std::chrono::seconds(10));
    if (la && gestionnaire_->en_cours()) {
      // It announces itself a little before it handles its first requests.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return true;
    }
  }
  return false;
}

// Starts a private session bus, then xfconfd, then xfwm4, each relying on the one before. True
// means that xfwm4 was launched, not that it is ready: demarrer_gestionnaire waits for that.
bool ServeurXEssai::demarrer_xfwm4() {
  // What an earlier try left is stopped first, the clients before their bus, since emplace below
  // deletes the folder that they use.
  gestionnaire_.reset();
  xfconfd_.reset();
  bus_.reset();
  dossier_gestionnaire_.emplace();
  const auto& d = dossier_gestionnaire_->chemin();
  ecrire_fichier_essai(d / "bus.conf", "<busconfig><type>session</type><listen>unix:dir=" + d.string() +
                                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                           "<allow own=\"*\"/></policy></busconfig>\n");
  const auto adresse = d / "adresse";
  bus_ = ProgrammeEssai::lancer({"dbus-daemon", "--config-file=" + (d / "bus.conf").string(), "--nofork",
                                 "--print-address=1"},
                                adresse);
  std::string bus;
  // The daemon prints its address into the file a little after its start. Until then the file is
  // missing or empty, which reads as an empty string, and the wait goes on.
  if (!bus_ || !attendre_que([&] { return std::getline(std::istringstream(lire_fichier_essai(adresse)), bus) && !bus.empty(); },
                             std::chrono::seconds(10)))
    return false;
  // The env program sets these variables for the two children alone, leaving the test's own
  // environment unchanged. HOME and the configuration folder point into the temporary folder, away
  // from the user's settings.
  const std::vector<std::string> env = {"env", "DBUS_SESSION_BUS_ADDRESS=" + bus, "HOME=" + d.string(),
                                        "XDG_CONFIG_HOME=" + (d / "config").string(), "NO_AT_BRIDGE=1"};
  auto avec_env = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), env.begin(), env.end());
    return argv;
  };
  // The settings daemon that xfwm4 refuses to start without, on that bus.
  xfconfd_ = ProgrammeEssai::lancer(avec_env({"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"}), d / "xfconfd.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gestionnaire_ =
      ProgrammeEssai::lancer(avec_env({"xfwm4", "--compositor=off", "--sm-client-disable"}), d / "xfwm4.log");
  return gestionnaire_ != nullptr;
}

bool ServeurXEssai::poser_dpi(int dpi) {
  // The server forgets its root's properties when its last client leaves: this connection
  // stays open as long as the server.
  if (!ressources_) ressources_ = XOpenDisplay(affichage_.c_str());
  auto* d = static_cast<Display*>(ressources_);
  if (!d) return false;
  // For 144 this gives "Xft.dpi:\t144\n". It replaces the whole resource string of the root
  // window, not just this entry.
  const std::string ressources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(ressources.data()), static_cast<int>(ressources.size()));
  // Waits until the server has handled the change, so a program started next finds the new value.
  XSync(d, False);
  return true;
}

// The server goes last. Closing a connection whose server is gone can make Xlib end the whole
// process.
ServeurXEssai::~ServeurXEssai() {
  if (ressources_) XCloseDisplay(static_cast<Display*>(ressources_));
  gestionnaire_.reset();
  xfconfd_.reset();
  bus_.reset();
  xvfb_.reset();
}

// Sets one deadline for the whole process, counted from now. Budgets do not nest: a second one
// replaces the first, and the end of either lifts the limit.
BudgetAttentes::BudgetAttentes(std::chrono::milliseconds total) {
  std::lock_guard g(budget().verrou);
  budget().fin = Horloge::now() + total;
  budget().total = total;
}

BudgetAttentes::~BudgetAttentes() {
  std::lock_guard g(budget().verrou);
  budget().fin.reset();
}

// The condition is tested before the deadline, so it runs at least once, even with a limite of
// zero, and once more after the last pause. It is called every 20 ms or so, and must bear being
// repeated.
bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds limite, std::source_location ou) {
  const FinAttente f = fin_attente(limite);
  for (;;) {
    if (condition()) return true;
    if (Horloge::now() >= f.fin) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  dire_abandon(f, "attente vaine", ou);
  return false;
}

// A file that cannot be opened gives an empty string; demarrer_xfwm4 counts on this while it waits
// for the address.
std::string lire_fichier_essai(const std::filesystem::path& f) {
  std::ifstream in(f, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ecrire_fichier_essai(const std::filesystem::path& f, const std::string& contenu) {
  std::ofstream out(f, std::ios::binary);
  out << contenu;
}

// The random number in the name keeps the folders of tests running side by side apart.
DossierEssai::DossierEssai() {
  std::random_device alea;
  chemin_ = std::filesystem::temp_directory_path() / ("vartel-bureau-" + std::to_string(alea()));
  std::filesystem::create_directories(chemin_);
}

DossierEssai::~DossierEssai() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code e;
  std::filesystem::remove_all(chemin_, e);
}

namespace {
// An Xlib error handler receives no data of the caller's, so the answer goes through this
// variable.
bool refus_saisie = false;
int noter_refus(Display*, XErrorEvent* e) {
  // BadAccess is the server's answer when another client already holds the grab. Other errors are
  // swallowed too, where Xlib's default handler would end the process.
  if (e->error_code == BadAccess) refus_saisie = true;
  return 0;
}
}  // namespace

// Finds out whether a key combination is free by trying to grab it on the root window. False also
// when there is no display or when the keyboard has no such key.
bool combinaison_libre_essai(const std::string& touche, bool ctrl, bool alt, bool maj) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(touche.c_str()));
  const unsigned mods = (ctrl ? ControlMask : 0) | (alt ? Mod1Mask : 0) | (maj ? ShiftMask : 0);
  refus_saisie = false;
  auto avant = XSetErrorHandler(noter_refus);
  XGrabKey(d, code, mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  // XGrabKey does not wait for an answer. This brings a refusal in while noter_refus is still
  // installed; after the restore it would go to the former handler.
  XSync(d, False);
  XSetErrorHandler(avant);
  // A code of 0 means that no key gives this symbol, and XGrabKey would take it as any key.
  const bool libre = code != 0 && !refus_saisie;
  XCloseDisplay(d);  // lets go of the grab made
  return libre;
}

// The window that the manager names as active on the root; 0 without a display or when the
// property is not set.
unsigned long fenetre_active_essai() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  Atom a = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Atom type;
  int format;
  unsigned long n, reste;
  unsigned char* donnees = nullptr;
  unsigned long w = 0;
  // Xlib hands over 32-bit items as an array of long, whatever the size of long, hence the
  // unsigned long read below.
  if (XGetWindowProperty(d, DefaultRootWindow(d), a, 0, 1, False, XA_WINDOW, &type, &format, &n, &reste, &donnees) ==
          Success &&
      n == 1)
    w = reinterpret_cast<unsigned long*>(donnees)[0];
  if (donnees) XFree(donnees);
  XCloseDisplay(d);
  return w;
}

}  // namespace vartel::plateforme::test
