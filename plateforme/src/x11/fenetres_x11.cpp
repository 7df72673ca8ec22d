// Top-level windows through the window manager's EWMH properties, with plain X fallbacks
// when no window manager runs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "commun.h"
#include "vartel/plateforme/fenetres.h"

namespace vartel::plateforme {

namespace {

// Terminal emulators, by window class (instance or class name, lower case) or by the file
// name of their program: the two often differ (gnome-terminal-server, python for terminator).
constexpr std::array<std::string_view, 62> TERMINAUX = {
    "xterm", "uxterm", "lxterm", "koi8rxterm", "urxvt", "urxvtd", "urxvtc", "rxvt", "rxvt-unicode",
    "mrxvt", "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "konsole", "org.kde.konsole",
    "xfce4-terminal", "terminator", "tilix", "com.gexperts.tilix", "kitty", "alacritty", "st", "st-256color",
    "stterm", "lxterminal", "mate-terminal", "qterminal", "terminology", "sakura", "guake", "tilda",
    "yakuake", "foot", "footclient", "wezterm", "wezterm-gui", "org.wezfurlong.wezterm", "eterm", "aterm",
    "cool-retro-term", "termite", "kgx", "org.gnome.console", "ptyxis", "mlterm", "roxterm", "kterm",
    "deepin-terminal", "io.elementary.terminal", "pantheon-terminal", "x-terminal-emulator", "zutty",
    "ghostty", "contour", "lilyterm", "evilvte", "termit", "germinal", "cutefish-terminal", "qml-terminal",
    "xiterm", "9term"};

// Compares whole names after lowering the case: "XTerm" matches, "xterm-2" does not. The unsigned
// char parameter matters because tolower is undefined for negative values.
bool terminal_connu(std::string t) {
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(TERMINAUX.begin(), TERMINAUX.end(), t) != TERMINAUX.end();
}

// One connection serves all calls. Public methods that talk to X take the mutex, then set an error
// trap; the mutex also keeps two traps from overlapping on this display. The private helpers
// expect both to be in place, except classe_de_terminal(), which sets up its own. The mutex is not
// recursive, so a method holding it must not call another that takes it.
class FenetresX11 final : public Fenetres {
 public:
  explicit FenetresX11(x11::Affichage d) : d_(std::move(d)) {}

  // Trusts the window manager's active window first. If no manager runs, or it names none, the
  // keyboard focus is read and traced to its top-level window. 0 means no usable window.
  IdFenetre fenetre_avant() override {
    std::lock_guard garde(mutex_);
    Display* d = d_.get();
    x11::PiegeErreurs piege(d);
    Window racine = DefaultRootWindow(d);
    if (gestionnaire_present()) {
      if (auto p = x11::lire_propriete(d, racine, x11::atome(d, "_NET_ACTIVE_WINDOW"))) {
        auto v = x11::valeurs_32(*p);
        if (!v.empty() && v[0] != 0) return v[0];
      }
    }
    Window focus = None;
    int retour = 0;
    XGetInputFocus(d, &focus, &retour);
    // None and PointerRoot are special values, not windows, and the root belongs to no program.
    if (focus == None || focus == PointerRoot || focus == racine) return 0;
    Window client = client_de(focus);
    // The window may disappear during the walk; an error caught by then voids the result.
    return piege.erreur() ? 0 : client;
  }

  std::optional<std::string> titre(IdFenetre f) override {
    std::lock_guard garde(mutex_);
    if (!f) return std::nullopt;
    Display* d = d_.get();
    x11::PiegeErreurs piege(d);
    // The EWMH name is tried before the older WM_NAME. A name that is absent, over 64 KiB,
    // undecodable or empty passes the turn to the next.
    for (const char* nom : {"_NET_WM_NAME", "WM_NAME"}) {
      auto p = x11::lire_propriete(d, f, x11::atome(d, nom), false, 1 << 16);
      if (!p) continue;
      auto t = x11::texte_propriete(d, *p);
      if (t && !t->empty()) return t;
    }
    return std::nullopt;
  }

  std::optional<long> processus(IdFenetre f) override {
    std::lock_guard garde(mutex_);
    if (!f) return std::nullopt;
    Display* d = d_.get();
    x11::PiegeErreurs piege(d);
    // A process id means something only on the machine that runs the window's program.
    auto machine = x11::lire_propriete(d, f, XA_WM_CLIENT_MACHINE, false, 1024);
    if (!machine) return std::nullopt;
    auto nom = x11::texte_propriete(d, *machine);
    // One byte larger than the length given to gethostname, so the zeroed buffer stays terminated.
    // The comparison is exact: a short host name does not match its fully qualified form, and the
    // result is then none.
    char hote[HOST_NAME_MAX + 1] = {};
    if (!nom || gethostname(hote, sizeof hote - 1) != 0 || *nom != hote) return std::nullopt;
    auto p = x11::lire_propriete(d, f, x11::atome(d, "_NET_WM_PID"), false, 64);
    if (!p) return std::nullopt;
    auto v = x11::valeurs_32(*p);
    if (v.empty() || v[0] == 0) return std::nullopt;
    return static_cast<long>(v[0]);
  }

  std::optional<std::string> executable(long pid) override {
    std::error_code e;
    auto base = std::filesystem::path("/proc") / std::to_string(pid);
    // The error_code overload reports a refused or vanished link without throwing, which lets the
    // fallback below run.
    auto cible = std::filesystem::read_symlink(base / "exe", e);
    if (!e && !cible.filename().empty()) return cible.filename().string();
    // Another user's process hides its executable; its command name is still public.
    std::ifstream comm(base / "comm");
    std::string nom;
    if (comm && std::getline(comm, nom) && !nom.empty()) return nom;
    return std::nullopt;
  }

  // The owner of the /proc directory tells who runs the process. True only if that is root and we
  // are not; another ordinary user gives false, and a process that is gone gives none.
  std::optional<bool> privilege_superieur(long pid) override {
    struct stat s{};
    auto chemin = "/proc/" + std::to_string(pid);
    if (stat(chemin.c_str(), &s) != 0) return std::nullopt;
    return s.st_uid == 0 && geteuid() != 0;
  }

  // Takes no lock itself, since classe_de_terminal() and processus() each take the mutex in turn.
  // The window class is tried first; the program's name is looked up only if that fails.
  bool est_terminal(IdFenetre f) override {
    if (!f) return false;
    if (classe_de_terminal(f)) return true;
    auto pid = processus(f);
    auto exe = pid ? executable(*pid) : std::nullopt;
    return exe && terminal_connu(*exe);
  }

  // True means that the server reported no error, not that the window now has the focus: a window
  // manager is free to ignore the request.
  bool activer(IdFenetre f) override {
    std::lock_guard garde(mutex_);
    if (!f) return false;
    Display* d = d_.get();
    x11::PiegeErreurs piege(d);
    Window racine = DefaultRootWindow(d);
    if (gestionnaire_present() && supporte("_NET_ACTIVE_WINDOW")) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = f;
      e.xclient.message_type = x11::atome(d, "_NET_ACTIVE_WINDOW");
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;  // from a pager-like tool: the user asked for it
      e.xclient.data.l[1] = CurrentTime;
      // EWMH wants the message sent to the root with these two masks, which is how the window
      // manager receives it.
      XSendEvent(d, racine, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      // With no manager to ask, the window is raised and focused directly. Focusing a window that
      // is not viewable is a protocol error, so the result is false.
      XRaiseWindow(d, f);
      XSetInputFocus(d, f, RevertToParent, CurrentTime);
    }
    return piege.erreur() == 0;
  }

 private:
  bool classe_de_terminal(IdFenetre f) {
    std::lock_guard garde(mutex_);
    Display* d = d_.get();
    x11::PiegeErreurs piege(d);
    XClassHint classe{};
    // On failure there are no strings to free; on success each belongs to us and needs its own
    // XFree.
    if (!XGetClassHint(d, f, &classe)) return false;
    std::string instance = classe.res_name ? classe.res_name : "", nom = classe.res_class ? classe.res_class : "";
    if (classe.res_name) XFree(classe.res_name);
    if (classe.res_class) XFree(classe.res_class);
    return terminal_connu(instance) || terminal_connu(nom);
  }

  // A window manager runs when the supporting-window check of EWMH holds.
  bool gestionnaire_present() {
    Display* d = d_.get();
    auto p = x11::lire_propriete(d, DefaultRootWindow(d), x11::atome(d, "_NET_SUPPORTING_WM_CHECK"), false, 64);
    if (!p) return false;
    auto v = x11::valeurs_32(*p);
    if (v.empty() || v[0] == 0) return false;
    // The root's property can outlive the manager that set it. The window it names must therefore
    // carry the same property pointing to itself.
    auto q = x11::lire_propriete(d, v[0], x11::atome(d, "_NET_SUPPORTING_WM_CHECK"), false, 64);
    auto w = q ? x11::valeurs_32(*q) : std::vector<std::uint32_t>{};
    return !w.empty() && w[0] == v[0];
  }

  bool supporte(const char* nom) {
    Display* d = d_.get();
    // The cap of 65536 bytes holds 16384 atoms; a longer or absent list counts as no support.
    auto p = x11::lire_propriete(d, DefaultRootWindow(d), x11::atome(d, "_NET_SUPPORTED"), false, 1 << 16);
    if (!p) return false;
    auto v = x11::valeurs_32(*p);
    return std::find(v.begin(), v.end(), static_cast<std::uint32_t>(x11::atome(d, nom))) != v.end();
  }

  // The top-level client window holding `w`: up to the child of the root, then down to
  // the window that carries WM_STATE when a window manager framed it.
  Window client_de(Window w) {
    Display* d = d_.get();
    Window racine = DefaultRootWindow(d);
    // With focus in F, inside client C, inside a frame whose parent is the root, the climb stops
    // at the frame; the search below then comes back down to C.
    for (;;) {
      Window r = None, parent = None, *enfants = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, w, &r, &parent, &enfants, &n)) return 0;
      if (enfants) XFree(enfants);
      if (parent == racine || parent == None) break;
      w = parent;
    }
    if (Window c = avec_etat_wm(w, 0)) return c;
    // Without WM_STATE anywhere below, as when no manager runs, the top-level window is itself the
    // client.
    return w;
  }

  // Depth-first search that returns the first window bearing WM_STATE, or 0. Starting at depth 0,
  // it expands windows down to depth 4, so those at depth 5 are tested but their children are not.
  Window avec_etat_wm(Window w, int profondeur) {
    Display* d = d_.get();
    if (x11::lire_propriete(d, w, x11::atome(d, "WM_STATE"), false, 64)) return w;
    if (profondeur > 4) return 0;
    Window r = None, parent = None, *enfants = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &enfants, &n)) return 0;
    Window trouve = 0;
    for (unsigned i = 0; i < n && !trouve; ++i) trouve = avec_etat_wm(enfants[i], profondeur + 1);
    // Freed only after the recursion, which reads its window ids from this array.
    if (enfants) XFree(enfants);
    return trouve;
  }

  std::mutex mutex_;
  x11::Affichage d_;
};

}  // namespace

// Fails only when no display can be opened; a missing window manager is dealt with at each call.
Resultat<std::unique_ptr<Fenetres>> creer_fenetres() {
  x11::Affichage d = x11::ouvrir_affichage();
  if (!d) return echec(std::string("pas d'affichage X"));
  return std::unique_ptr<Fenetres>(std::make_unique<FenetresX11>(std::move(d)));
}

}  // namespace vartel::plateforme
