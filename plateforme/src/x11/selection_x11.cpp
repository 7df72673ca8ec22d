/*
 * Fetches the data of an X selection over a display connection of its own. A hidden window serves
 * as requestor: its events report the answer of the owner, the chunks of a long transfer and the
 * time stamps of the server. The waits for these go through attendre, which hands each event to
 * the caller's dispatcher before testing it, so the caller goes on serving its own events
 * meanwhile. Failures come back as a Resultat with a French message.
 */
#include "selection_x11.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>

namespace vartel::plateforme::x11 {

namespace {
// Applies to each wait, not to a whole conversion: a transfer in chunks may last much longer, as
// long as no chunk takes more than 1.5 s.
constexpr auto DELAI_REPONSE = std::chrono::milliseconds(1500);
}

// Null when the display cannot be opened. The constructor is private, so std::make_unique could
// not reach it.
std::unique_ptr<ConnexionSelection> ConnexionSelection::ouvrir() {
  Affichage d = ouvrir_affichage();
  if (!d) return nullptr;
  return std::unique_ptr<ConnexionSelection>(new ConnexionSelection(std::move(d)));
}

ConnexionSelection::ConnexionSelection(Affichage d) : d_(std::move(d)) {
  Display* a = d_.get();
  XSetWindowAttributes attributs{};
  // Without this mask no PropertyNotify would arrive, and both horodatage and the chunked
  // transfers would time out. SelectionNotify needs no mask.
  attributs.event_mask = PropertyChangeMask;
  fenetre_ = XCreateWindow(a, DefaultRootWindow(a), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                           CWEventMask, &attributs);
  CLIPBOARD = atome(a, "CLIPBOARD");
  TARGETS = atome(a, "TARGETS");
  TIMESTAMP = atome(a, "TIMESTAMP");
  MULTIPLE = atome(a, "MULTIPLE");
  INCR = atome(a, "INCR");
  UTF8_STRING = atome(a, "UTF8_STRING");
  TEXT = atome(a, "TEXT");
  TEXTE_UTF8 = atome(a, "text/plain;charset=utf-8");
  IMAGE_PNG = atome(a, "image/png");
  INDICE_PRIVE = atome(a, "x-kde-passwordManagerHint");
  PROPRIETE = atome(a, "VARTEL_SELECTION");
}

ConnexionSelection::~ConnexionSelection() {
  // The members are destroyed after this body, so the connection is still open here.
  if (fenetre_) XDestroyWindow(d_.get(), fenetre_);
}

void ConnexionSelection::pomper(std::chrono::milliseconds delai, int autre_fd, const Aiguillage& aiguillage) {
  Display* a = d_.get();
  while (XPending(a)) {
    XEvent e;
    XNextEvent(a, &e);
    aiguillage(e);
  }
  pollfd fds[2] = {{ConnectionNumber(a), POLLIN, 0}, {autre_fd, POLLIN, 0}};
  // Events that arrive during this poll are left for the next call. A negative autre_fd leaves the
  // second entry out.
  poll(fds, autre_fd >= 0 ? 2 : 1, static_cast<int>(delai.count()));
}

bool ConnexionSelection::attendre(const std::function<bool(const XEvent&)>& voulu, Horloge::time_point limite,
                                  const Aiguillage& aiguillage) {
  Display* a = d_.get();
  XFlush(a);
  for (;;) {
    while (XPending(a)) {
      XEvent e;
      XNextEvent(a, &e);
      aiguillage(e);
      // Stops at the first match; the later events stay queued for the next call.
      if (voulu(e)) return true;
    }
    auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now());
    if (reste.count() <= 0) return false;
    pollfd fd{ConnectionNumber(a), POLLIN, 0};
    // The remaining time was rounded down, so one millisecond is added: with 40.7 ms left, reste
    // is 40 and poll gets 41. Longer waits are cut into slices of 100 ms.
    poll(&fd, 1, static_cast<int>(std::min<long long>(reste.count() + 1, 100)));
  }
}

Resultat<Time> ConnexionSelection::horodatage(const Aiguillage& aiguillage) {
  Display* a = d_.get();
  Atom p = atome(a, "VARTEL_HORODATAGE");
  // Appending zero bytes leaves the property's content as it is, yet the server still sends a
  // PropertyNotify, which carries its current time.
  XChangeProperty(a, fenetre_, p, XA_STRING, 8, PropModeAppend, nullptr, 0);
  Time t = CurrentTime;
  bool vu = attendre(
      [&](const XEvent& e) {
        if (e.type == PropertyNotify && e.xproperty.window == fenetre_ && e.xproperty.atom == p) {
          t = e.xproperty.time;
          return true;
        }
        return false;
      },
      Horloge::now() + DELAI_REPONSE, aiguillage);
  if (!vu) return echec(std::string("le serveur X ne répond pas"));
  return t;
}

Resultat<Propriete> ConnexionSelection::convertir(Atom selection, Atom cible, std::size_t plafond,
                                                  const Aiguillage& aiguillage) {
  Display* a = d_.get();
  // Clears what an earlier conversion may have left, so that the data read below belongs to this
  // request.
  XDeleteProperty(a, fenetre_, PROPRIETE);
  XConvertSelection(a, selection, cible, PROPRIETE, fenetre_, CurrentTime);
  Atom obtenue = None;
  bool repondu = attendre(
      [&](const XEvent& e) {
        if (e.type != SelectionNotify || e.xselection.requestor != fenetre_ || e.xselection.selection != selection)
          return false;
        obtenue = e.xselection.property;
        return true;
      },
      Horloge::now() + DELAI_REPONSE, aiguillage);
  // Same text as SANS_REPONSE in the header: change both together.
  if (!repondu) return echec(std::string("le propriétaire de la sélection ne répond pas"));
  if (obtenue == None) return echec("format " + nom_atome(a, cible) + " refusé");

  bool depasse = false;
  auto p = lire_propriete(a, fenetre_, obtenue, true, plafond, &depasse);
  if (depasse) return echec(std::string("données trop grandes"));
  if (!p) return echec(std::string("réponse absente"));
  if (p->type != INCR) return std::move(*p);

  // Large data in chunks: each deletion asks for the next one, an empty one ends it.
  Propriete total;
  auto annonce = valeurs_32(*p);
  // The announced size is a lower bound, so it allows an early refusal but does not replace the
  // check on each chunk.
  if (!annonce.empty() && annonce[0] > plafond) return echec(std::string("données trop grandes"));
  if (!annonce.empty()) total.octets.reserve(annonce[0]);
  for (;;) {
    bool nouveau = attendre(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == fenetre_ && e.xproperty.atom == obtenue &&
                 e.xproperty.state == PropertyNewValue;
        },
        Horloge::now() + DELAI_REPONSE, aiguillage);
    if (!nouveau) return echec(std::string("transfert interrompu"));
    // The limit shrinks as data comes in: with a plafond of 1000 and 600 bytes received, the next
    // chunk may hold 400.
    auto morceau = lire_propriete(a, fenetre_, obtenue, true, plafond - total.octets.size(), &depasse);
    if (depasse) return echec(std::string("données trop grandes"));
    if (!morceau) continue;  // a notice of the announcement itself, already deleted
    if (morceau->octets.empty()) break;
    total.type = morceau->type;
    total.format = morceau->format;
    total.octets.insert(total.octets.end(), morceau->octets.begin(), morceau->octets.end());
  }
  // A transfer that ends before any data gives an empty result, labelled with the requested
  // format.
  if (total.type == None) total.type = cible, total.format = 8;
  return total;
}

// The order of this list decides, not that of cibles: if cibles holds XA_STRING and then
// UTF8_STRING, the result is UTF8_STRING.
Atom cible_texte(ConnexionSelection& c, const std::vector<std::uint32_t>& cibles) {
  for (Atom voulue : {c.UTF8_STRING, c.TEXTE_UTF8, static_cast<Atom>(XA_STRING), c.TEXT})
    if (std::find(cibles.begin(), cibles.end(), static_cast<std::uint32_t>(voulue)) != cibles.end()) return voulue;
  return None;
}

}  // namespace vartel::plateforme::x11
