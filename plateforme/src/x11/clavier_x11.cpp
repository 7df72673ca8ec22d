// Synthetic keys through XTest: they reach whichever window has the keyboard focus.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "commun.h"
#include "vartel/base/lien_differe.h"
#include "vartel/plateforme/clavier.h"

VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_xtst);

namespace vartel::plateforme {

namespace {

constexpr auto ATTENTE_RELACHEMENT = std::chrono::milliseconds(1000);

bool une_touche_enfoncee(Display* d) {
  char etat[32] = {};
  XQueryKeymap(d, etat);
  for (char octet : etat)
    if (octet) return true;
  return false;
}

class ClavierX11 final : public Clavier {
 public:
  explicit ClavierX11(x11::Affichage d) : d_(std::move(d)) {}

  Resultat<void> relacher_modificateurs() override {
    std::lock_guard garde(mutex_);
    Display* d = d_.get();
    char etat[32] = {};
    XQueryKeymap(d, etat);
    static const KeySym modificateurs[] = {XK_Control_L, XK_Control_R, XK_Alt_L,   XK_Alt_R,  XK_Meta_L,
                                           XK_Meta_R,    XK_Shift_L,   XK_Shift_R, XK_Super_L, XK_Super_R,
                                           XK_ISO_Level3_Shift};
    for (KeySym s : modificateurs) {
      KeyCode k = XKeysymToKeycode(d, s);
      if (k && (etat[k / 8] & (1 << (k % 8)))) XTestFakeKeyEvent(d, k, False, CurrentTime);
    }
    XSync(d, False);
    // XTest can only release what XTest pressed: keys the user still holds on the real
    // keyboard would turn our Ctrl+C into Ctrl+Alt+Shift+C. Wait for the hand to lift.
    auto limite = std::chrono::steady_clock::now() + ATTENTE_RELACHEMENT;
    while (une_touche_enfoncee(d)) {
      if (std::chrono::steady_clock::now() >= limite) return echec(std::string("touches encore enfoncées"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

  Resultat<void> envoyer_ctrl_touche(char lettre) override {
    std::lock_guard garde(mutex_);
    Display* d = d_.get();
    if (lettre >= 'a' && lettre <= 'z') lettre = static_cast<char>(lettre - 'a' + 'A');
    if (lettre < 'A' || lettre > 'Z') return echec(std::string("touche hors de A-Z"));
    // The key that types the lower-case letter in the current layout, so that a French or
    // German layout still gets its own C and V.
    KeyCode touche = XKeysymToKeycode(d, XK_a + (lettre - 'A'));
    KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    if (!touche || !ctrl) return echec(std::string("aucune touche ne tape ") + lettre);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, touche, True, CurrentTime);
    XTestFakeKeyEvent(d, touche, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    return {};
  }

  Resultat<void> envoyer_effacer() override {
    std::lock_guard garde(mutex_);
    Display* d = d_.get();
    KeyCode touche = XKeysymToKeycode(d, XK_Delete);
    if (!touche) return echec(std::string("aucune touche Suppr"));
    XTestFakeKeyEvent(d, touche, True, CurrentTime);
    XTestFakeKeyEvent(d, touche, False, CurrentTime);
    XSync(d, False);
    return {};
  }

 private:
  std::mutex mutex_;
  x11::Affichage d_;
};

}  // namespace

Resultat<std::unique_ptr<Clavier>> creer_clavier() {
  // Opened at its first call, which would otherwise end the process when it is missing.
  if (!vartel_lien_xtst_disponible()) return echec(std::string(vartel_lien_differe_manque()));
  x11::Affichage d = x11::ouvrir_affichage();
  if (!d) return echec(std::string("pas d'affichage X"));
  int evenement, erreur, majeure, mineure;
  if (!XTestQueryExtension(d.get(), &evenement, &erreur, &majeure, &mineure))
    return echec(std::string("le serveur X n'a pas XTEST"));
  return std::unique_ptr<Clavier>(std::make_unique<ClavierX11>(std::move(d)));
}

}  // namespace vartel::plateforme
