// A small X program for the desktop tests: a window that holds a text, all of it selected,
// answers Ctrl+C by taking CLIPBOARD with it (unless told to ignore copies), records what
// Ctrl+V pasted, which replaces its selection (nothing is selected after it), can own
// PRIMARY, and can paint four known colours.
//
//   client_texte JOURNAL [--texte T] [--primaire] [--ignorer-copie] [--titre T]
//                [--couleurs] [--classe C]
// Lines written to JOURNAL: "pret 0x...", "copie", "colle <text>", "balise" (Ctrl+B: every
// key before it has been handled).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Set from argv[1] at the start of main, before anything calls noter.
std::string journal_chemin;

// Opens the journal in append mode and closes it again for each line, so a reader can see a line
// as soon as the call returns, and what the file held before is kept. When the file cannot be
// opened, the line is dropped and the program goes on.
void noter(const std::string& ligne) {
  FILE* f = std::fopen(journal_chemin.c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%s\n", ligne.c_str());
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  journal_chemin = argv[1];
  std::string texte = "texte du client", titre = "Essai Vartel", classe = "EssaiVartel";
  bool primaire = false, ignorer = false, couleurs = false;
  // An option with a value needs an argument after it: a final "--texte" with nothing behind it
  // matches no branch and is ignored, as an unknown option is.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--texte" && i + 1 < argc) texte = argv[++i];
    else if (a == "--titre" && i + 1 < argc) titre = argv[++i];
    else if (a == "--classe" && i + 1 < argc) classe = argv[++i];
    else if (a == "--primaire") primaire = true;
    else if (a == "--ignorer-copie") ignorer = true;
    else if (a == "--couleurs") couleurs = true;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  int ecran = DefaultScreen(d);
  // 400 by 400 is exactly the room taken by the four squares of 200 painted on Expose.
  unsigned largeur = couleurs ? 400 : 320, hauteur = couleurs ? 400 : 120;
  XSetWindowAttributes at{};
  at.background_pixel = WhitePixel(d, ecran);
  at.override_redirect = False;
  // StructureNotifyMask brings the MapNotify that starts everything, and PropertyChangeMask the
  // PropertyNotify events that carry an INCR paste. The selection events need no mask.
  at.event_mask = KeyPressMask | ExposureMask | StructureNotifyMask | PropertyChangeMask | FocusChangeMask;
  Window w = XCreateWindow(d, RootWindow(d, ecran), 0, 0, largeur, hauteur, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &at);
  XTextProperty nom{};
  char* titre_c = const_cast<char*>(titre.c_str());
  XStringListToTextProperty(&titre_c, 1, &nom);
  XClassHint ch{const_cast<char*>("essai"), const_cast<char*>(classe.c_str())};
  XWMHints wmh{};
  wmh.flags = InputHint;
  wmh.input = True;
  XSizeHints taille{};
  taille.flags = PPosition | USPosition;
  XSetWMProperties(d, w, &nom, &nom, nullptr, 0, &taille, &wmh, &ch);  // also WM_CLIENT_MACHINE
  XFree(nom.value);
  Atom UTF8 = XInternAtom(d, "UTF8_STRING", False), NET_NOM = XInternAtom(d, "_NET_WM_NAME", False);
  XChangeProperty(d, w, NET_NOM, UTF8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(titre.data()),
                  static_cast<int>(titre.size()));
  // Xlib reads format 32 data as an array of long, even where a long has 64 bits, so the pid is
  // widened first.
  long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Atom CLIPBOARD = XInternAtom(d, "CLIPBOARD", False), TARGETS = XInternAtom(d, "TARGETS", False),
       COLLE = XInternAtom(d, "ESSAI_COLLE", False), INCR = XInternAtom(d, "INCR", False);
  XMapRaised(d, w);
  XFlush(d);

  std::string recu;  // an INCR paste in progress
  bool en_incr = false, visible = false;
  bool choisi = true;  // its text is selected, until a paste replaces it
  // Both ways a paste can end, direct or INCR, finish here. PRIMARY is given up only while this
  // window still owns it, so that another program's selection is not cleared.
  auto colle = [&](const std::string& t) {
    noter("colle " + t);
    choisi = false;
    if (XGetSelectionOwner(d, XA_PRIMARY) == w) XSetSelectionOwner(d, XA_PRIMARY, None, CurrentTime);
  };
  for (;;) {
    // A window manager still starting may drop the map request: ask again until mapped.
    if (!visible && !XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      if (poll(&p, 1, 1000) == 0) {
        XMapRaised(d, w);
        XFlush(d);
        continue;
      }
    }
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case MapNotify: {
        // A later MapNotify, after an unmap for instance, must not write "pret" again nor take the
        // focus and PRIMARY back.
        if (visible) break;
        visible = true;
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        if (primaire) XSetSelectionOwner(d, XA_PRIMARY, w, CurrentTime);
        char id[32];
        std::snprintf(id, sizeof id, "pret 0x%lx", w);
        // Waits until the server has processed the focus and PRIMARY requests, so that they
        // precede the "pret" line a test waits for.
        XSync(d, False);
        noter(id);
        break;
      }
      case Expose:
        // count is the number of Expose events still to come in the series, so the painting is
        // done once, on the last.
        if (couleurs && e.xexpose.count == 0) {
          GC gc = XCreateGC(d, w, 0, nullptr);
          // Used directly as pixel values, with no colour map lookup: they are the intended
          // colours on a visual whose pixels are laid out as 0xRRGGBB.
          unsigned long teintes[4] = {0xff0000, 0x00ff00, 0x0000ff, 0x123456};
          for (int q = 0; q < 4; ++q) {
            XSetForeground(d, gc, teintes[q]);
            // q % 2 gives the column and q / 2 the row: q = 1 paints at (200, 0), q = 2 at (0,
            // 200).
            XFillRectangle(d, w, gc, (q % 2) * 200, (q / 2) * 200, 200, 200);
          }
          XFreeGC(d, gc);
          // The server must have handled the drawing before "peint" announces it.
          XSync(d, False);
          noter("peint");
        }
        break;
      case KeyPress: {
        // Index 0 is the keysym without Shift, so Ctrl+Shift+C counts as Ctrl+C too.
        KeySym s = XLookupKeysym(&e.xkey, 0);
        if (!(e.xkey.state & ControlMask)) break;
        if (s == XK_c && !ignorer && choisi) {
          XSetSelectionOwner(d, CLIPBOARD, w, e.xkey.time);
          noter("copie");
        } else if (s == XK_v) {
          // Only a request: the owner writes the text into COLLE on this window, and the result
          // comes back later as a SelectionNotify.
          XConvertSelection(d, CLIPBOARD, UTF8, COLLE, w, e.xkey.time);
        } else if (s == XK_b) {
          noter("balise");
        }
        break;
      }
      case SelectionNotify: {
        // No property means that CLIPBOARD has no owner or that its owner refused the conversion.
        // Nothing was pasted, so the selection stays as it was.
        if (e.xselection.property == None) {
          noter("colle <refus>");
          break;
        }
        Atom type;
        int format;
        unsigned long n, reste;
        unsigned char* donnees = nullptr;
        // The length counts 32-bit units, so 1 << 24 allows 64 MiB. Passing True deletes the
        // property once it is read to its end; for an INCR transfer, that deletion tells the owner
        // to send the first piece.
        XGetWindowProperty(d, w, COLLE, 0, 1 << 24, True, AnyPropertyType, &type, &format, &n, &reste, &donnees);
        if (type == INCR) {
          en_incr = true;
          recu.clear();
        } else {
          colle(std::string(reinterpret_cast<char*>(donnees), n));
        }
        if (donnees) XFree(donnees);
        break;
      }
      case PropertyNotify:
        // Deletions, including those made by our own reads, also raise PropertyNotify, hence the
        // test on the state. Outside an INCR transfer the event is ignored, since SelectionNotify
        // does the reading.
        if (en_incr && e.xproperty.atom == COLLE && e.xproperty.state == PropertyNewValue) {
          Atom type;
          int format;
          unsigned long n, reste;
          unsigned char* donnees = nullptr;
          XGetWindowProperty(d, w, COLLE, 0, 1 << 24, True, AnyPropertyType, &type, &format, &n, &reste, &donnees);
          // An empty piece marks the end of an INCR transfer; only then is the gathered text
          // reported.
          if (n == 0) {
            en_incr = false;
            colle(recu);
          } else {
            recu.append(reinterpret_cast<char*>(donnees), n);
          }
          if (donnees) XFree(donnees);
        }
        break;
      case SelectionRequest: {
        // The same answer serves CLIPBOARD and PRIMARY: r.selection is copied into the reply but
        // never chooses the text.
        auto& r = e.xselectionrequest;
        XSelectionEvent rep{};
        rep.type = SelectionNotify;
        rep.requestor = r.requestor;
        rep.selection = r.selection;
        rep.target = r.target;
        rep.time = r.time;
        rep.property = r.property;
        if (r.target == TARGETS) {
          Atom cibles[] = {TARGETS, UTF8, XA_STRING};
          XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(cibles), 3);
        } else if (r.target == UTF8 || r.target == XA_STRING) {
          XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(texte.data()), static_cast<int>(texte.size()));
        } else {
          // A reply without a property tells the requestor that this target is refused; it must
          // still be sent, or the requestor would keep waiting.
          rep.property = None;
        }
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&rep));
        XFlush(d);
        break;
      }
      default:
        break;
    }
  }
}
