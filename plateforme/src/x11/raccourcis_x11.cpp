// Global shortcuts: passive key grabs on the root window, made and watched by a thread
// with its own connection. Keys are found by their XKB names, so a shortcut stays on the
// same physical key whatever the layout.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "commun.h"
#include "vartel/plateforme/raccourcis_globaux.h"

namespace vartel::plateforme {

namespace {

// XKB name of each key of CODES_TOUCHES, in the same order.
constexpr std::array<const char*, CODES_TOUCHES.size()> NOMS_XKB = {
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08",  // A-K
    "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04",  // L-V
    "AD02", "AB02", "AD06", "AB01",                                                          // W-Z
    "AE10", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09",
    "FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08", "FK09", "FK10", "FK11", "FK12",
    "FK13", "FK14", "FK15", "FK16", "FK17", "FK18", "FK19", "FK20", "FK21", "FK22", "FK23", "FK24",
    "RTRN", "KPEN", "ESC", "SPCE", "TAB", "BKSP", "DELE", "INS",
    "HOME", "END", "PGUP", "PGDN", "UP", "DOWN", "LEFT", "RGHT",
    "AE11", "AE12", "AD11", "AD12", "BKSL", "AC10", "AC11",
    "TLDE", "AB08", "AB09", "AB10", "LSGT",
    "KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9", "PRSC",
};

// A granted grab, as needed to match a key press and to release it later. The modifiers exclude
// CapsLock and NumLock, which variantes adds.
struct Saisie {
  KeyCode touche = 0;
  unsigned modificateurs = 0;
};

// Shared by the caller and the thread, so it survives a caller that stops waiting. reponse may be
// set only once.
struct Demande {
  bool enregistrer = true;
  Raccourci raccourci;
  std::promise<Resultat<void>> reponse;
};

// Callers queue a Demande and wait; boucle carries it out, then turns key presses into events on
// pressions_. The display, the grabs and the held keys are used by that thread alone once it runs,
// so the mutex covers just the queue of requests.
class RaccourcisX11 final : public RaccourcisGlobaux {
 public:
  RaccourcisX11(x11::Affichage d, Emetteur<PressionRaccourci> pressions, PoigneeRepeindre repeindre)
      : d_(std::move(d)), pressions_(std::move(pressions)), repeindre_(std::move(repeindre)) {
    // Must precede the thread: it uses the same display, and the masks have no lock.
    lire_masques();
    fil_ = std::thread([this] { boucle(); });
  }

  ~RaccourcisX11() override {
    fin_ = true;
    reveil_.sonner();
    fil_.join();
  }

  Resultat<void> enregistrer(const Raccourci& r) override { return demander(true, r); }
  Resultat<void> desenregistrer(const Raccourci& r) override { return demander(false, r); }

 private:
  Resultat<void> demander(bool enregistrer, const Raccourci& r) {
    auto demande = std::make_shared<Demande>();
    demande->enregistrer = enregistrer;
    demande->raccourci = r;
    auto avenir = demande->reponse.get_future();
    {
      std::lock_guard garde(mutex_);
      demandes_.push_back(demande);
    }
    reveil_.sonner();
    // A timeout does not withdraw the request: the thread may still make or release the grab after
    // the caller has been told it failed.
    if (avenir.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
      return echec(std::string("the shortcut thread does not answer"));
    return avenir.get();
  }

  // Which ModN bits Alt, Super and NumLock sit on in this keymap.
  void lire_masques() {
    Display* d = d_.get();
    XModifierKeymap* carte = XGetModifierMapping(d);
    if (!carte) return;
    // Rows 0 to 2 are Shift, Lock and Control, whose bits are fixed; rows 3 to 7 are Mod1 to Mod5.
    // With 4 keys per row, entry 25 is row 6, slot 1, and its bit is 1 << 6, which is Mod4Mask. A
    // zero code is an unused slot.
    for (int m = 3; m < 8; ++m)
      for (int k = 0; k < carte->max_keypermod; ++k) {
        KeyCode code = carte->modifiermap[m * carte->max_keypermod + k];
        if (!code) continue;
        KeySym s = XkbKeycodeToKeysym(d, code, 0, 0);
        unsigned bit = 1u << m;
        // The first row found wins, so a key present on two modifiers gives one bit rather than a
        // mix that would require both.
        if (s == XK_Alt_L || s == XK_Alt_R || s == XK_Meta_L) alt_ = alt_ ? alt_ : bit;
        if (s == XK_Super_L || s == XK_Super_R) super_ = super_ ? super_ : bit;
        if (s == XK_Num_Lock) verr_num_ = verr_num_ ? verr_num_ : bit;
      }
    XFreeModifiermap(carte);
    // The usual places, for a keymap in which the key sits on no modifier.
    if (!alt_) alt_ = Mod1Mask;
    if (!super_) super_ = Mod4Mask;
    if (!verr_num_) verr_num_ = Mod2Mask;
  }

  unsigned masque(std::uint8_t m) const {
    return ((m & MOD_SHIFT) ? ShiftMask : 0u) | ((m & MOD_CTRL) ? ControlMask : 0u) | ((m & MOD_ALT) ? alt_ : 0u) |
           ((m & MOD_SUPER) ? super_ : 0u);
  }
  // What a press is compared on. Lock states, mouse buttons and the layout group also appear in an
  // event's state and must not prevent a match.
  unsigned significatifs() const { return ShiftMask | ControlMask | alt_ | super_; }

  // The key code whose XKB name (or alias) is the key's; 0 when the keyboard has none.
  KeyCode code_de(std::size_t index) {
    Display* d = d_.get();
    XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd);
    if (!xkb) return 0;
    KeyCode trouve = 0;
    if (XkbGetNames(d, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names) {
      std::string voulu = NOMS_XKB[index];
      // XKB names have at most four characters and no final zero when they use all four, hence the
      // bounded comparisons and strnlen.
      auto egal = [&](const char* nom) { return std::strncmp(nom, voulu.c_str(), XkbKeyNameLength) == 0; };
      // If the wanted name is an alias, the search uses the real name behind it, because the key
      // table lists real names only.
      std::string reel = voulu;
      for (int i = 0; i < xkb->names->num_key_aliases; ++i)
        if (egal(xkb->names->key_aliases[i].alias))
          reel.assign(xkb->names->key_aliases[i].real, strnlen(xkb->names->key_aliases[i].real, XkbKeyNameLength));
      for (int k = xkb->min_key_code; k <= xkb->max_key_code && !trouve; ++k)
        if (std::strncmp(xkb->names->keys[k].name, reel.c_str(), XkbKeyNameLength) == 0) trouve = static_cast<KeyCode>(k);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return trouve;
  }

  Resultat<void> saisir(const Raccourci& r) {
    std::uint32_t id = r.identifiant();
    // Registering the same shortcut twice succeeds without a second grab, so a single
    // desenregistrer removes it.
    if (saisies_.count(id)) return {};
    auto index = index_touche(r.touche);
    KeyCode code = index ? code_de(*index) : 0;
    if (!code) return echec("Unknown VKCode for " + r.touche);
    Display* d = d_.get();
    Window racine = DefaultRootWindow(d);
    Saisie s{code, masque(r.modificateurs)};
    int erreur = 0;
    std::string texte;
    {
      // XGrabKey has no useful return value: a refusal arrives later as an X error. Both the error
      // and its text must be read before the trap's scope ends.
      x11::PiegeErreurs piege(d);
      // With Ctrl+Alt as 12 and NumLock on Mod2 (16), the four grabs use 12, 14, 28 and 30.
      for (unsigned variante : variantes()) XGrabKey(d, code, s.modificateurs | variante, racine, False, GrabModeAsync, GrabModeAsync);
      erreur = piege.erreur();
      texte = piege.texte();
    }
    if (erreur) {
      // Some of the four variants may have been granted before one failed; all are released so
      // that no half-registered shortcut remains. BadAccess means another client already holds the
      // combination.
      relacher(s);
      if (erreur == BadAccess) return echec("HotKey already registered: " + texte_stocke(r));
      return echec(texte);
    }
    saisies_[id] = s;
    return {};
  }

  void relacher(const Saisie& s) {
    Display* d = d_.get();
    x11::PiegeErreurs piege(d);
    for (unsigned variante : variantes()) XUngrabKey(d, s.touche, s.modificateurs | variante, DefaultRootWindow(d));
  }

  // CapsLock and NumLock must not stop a shortcut, so each is grabbed with and without them.
  std::array<unsigned, 4> variantes() const { return {0u, LockMask, verr_num_, LockMask | verr_num_}; }

  void traiter_demandes() {
    std::deque<std::shared_ptr<Demande>> a_faire;
    {
      std::lock_guard garde(mutex_);
      // Takes the whole queue at once and frees the mutex, so callers can add requests during the
      // server round trips of saisir.
      a_faire.swap(demandes_);
    }
    for (auto& dm : a_faire) {
      try {
        if (dm->enregistrer) {
          dm->reponse.set_value(saisir(dm->raccourci));
        } else {
          auto it = saisies_.find(dm->raccourci.identifiant());
          // Releasing a shortcut that is not registered counts as success.
          if (it != saisies_.end()) {
            relacher(it->second);
            saisies_.erase(it);
          }
          dm->reponse.set_value({});
        }
      } catch (...) {
        dm->reponse.set_value(echec(std::string("internal error of the shortcut thread")));
      }
    }
  }

  void traiter_touche(const XKeyEvent& e) {
    Display* d = d_.get();
    // Hand the keyboard back at once: the keys we send next must reach the window in
    // front, not this grab.
    XUngrabKeyboard(d, CurrentTime);
    // Makes sure the server has processed the release before the press is announced below.
    XSync(d, False);
    if (tenues_.count(e.keycode)) return;  // auto-repeat of a key still down
    // With NumLock on, Ctrl+Alt arrives as 28 and is reduced to 12, the value kept in the Saisie.
    unsigned etat = e.state & significatifs();
    for (auto& [id, s] : saisies_)
      if (s.touche == e.keycode && s.modificateurs == etat) {
        // Recorded before the announcement, so the repeats that follow are dropped until
        // suivre_relachements removes the key.
        tenues_.insert(static_cast<KeyCode>(e.keycode));
        pressions_.envoyer({id});
        if (repeindre_) repeindre_->demander();
        return;
      }
  }

  // Keys count as released once the server's key map says so.
  void suivre_relachements() {
    if (tenues_.empty()) return;
    char etat[32] = {};
    // The map holds one bit per key code, 256 in all: code 38 is bit 6 of byte 4.
    XQueryKeymap(d_.get(), etat);
    for (auto it = tenues_.begin(); it != tenues_.end();)
      it = (etat[*it / 8] & (1 << (*it % 8))) ? std::next(it) : tenues_.erase(it);
  }

  void boucle() {
    Display* d = d_.get();
    while (!fin_) {
      traiter_demandes();
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress) traiter_touche(e.xkey);
        if (e.type == MappingNotify) {
          // Refreshes Xlib's cached keyboard mapping, which would otherwise keep giving the old
          // symbols.
          XRefreshKeyboardMapping(&e.xmapping);
          if (e.xmapping.request == MappingModifier) lire_masques();
        }
      }
      suivre_relachements();
      // The key map query may have read events from the socket into Xlib's queue. poll watches
      // only the socket and could then sleep with a key press already waiting.
      if (XEventsQueued(d, QueuedAlready) > 0) continue;
      // Nothing held: asleep until an X event or a request (the idle program costs nothing).
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {reveil_.fd(), POLLIN, 0}};
      // Releases are not received as events here, so a held key is checked every 30 ms. Without a
      // wake-up descriptor, the 500 ms limit is what lets new requests be noticed.
      poll(fds, reveil_.fd() >= 0 ? 2 : 1, tenues_.empty() ? (reveil_.fd() >= 0 ? -1 : 500) : 30);
      reveil_.vider();
    }
    traiter_demandes();  // nobody waits in vain
  }

  x11::Affichage d_;
  Emetteur<PressionRaccourci> pressions_;
  PoigneeRepeindre repeindre_;
  x11::Reveil reveil_;
  std::atomic<bool> fin_{false};
  std::mutex mutex_;
  std::deque<std::shared_ptr<Demande>> demandes_;
  std::thread fil_;
  // Thread only, but for the masks read before it starts.
  unsigned alt_ = 0, super_ = 0, verr_num_ = 0;
  // Keyed by the shortcut's identifiant, the same value sent on pressions_.
  std::map<std::uint32_t, Saisie> saisies_;
  std::set<KeyCode> tenues_;
};

}  // namespace

Resultat<std::unique_ptr<RaccourcisGlobaux>> creer_raccourcis_globaux(Emetteur<PressionRaccourci> pressions,
                                                                      PoigneeRepeindre repeindre) {
  x11::Affichage d = x11::ouvrir_affichage();
  if (!d) return echec(std::string("no X display"));
  // The version goes in as the one compiled against, and the call fails if the library or the
  // server does not support it. code_de depends on XKB, so there is no fallback.
  int opcode, evenement, erreur, majeure = XkbMajorVersion, mineure = XkbMinorVersion;
  if (!XkbQueryExtension(d.get(), &opcode, &evenement, &erreur, &majeure, &mineure))
    return echec(std::string("the X server has no XKB"));
  return std::unique_ptr<RaccourcisGlobaux>(
      std::make_unique<RaccourcisX11>(std::move(d), std::move(pressions), std::move(repeindre)));
}

}  // namespace vartel::plateforme
