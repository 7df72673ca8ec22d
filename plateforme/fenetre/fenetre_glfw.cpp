// The window runner on GLFW 3.3 and OpenGL 3 under X11.
//
// Sections: key names · points and pixels · window commands · X11 hints · input between
// frames · font texture · painting only what changed · frame trace · the frame loop.
// The framebuffer objects of OpenGL 3, which libGL exports.
#define GL_GLEXT_PROTOTYPES
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <unistd.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <tuple>
#include <mutex>
#include <optional>
#include <vector>

#include "vartel/base/diagnostic.h"
#include "vartel/base/lien_differe.h"
#include "vartel/plateforme/fenetre.h"
#include "vartel/plateforme/memoire.h"

VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_x11);
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_glfw);
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_gl);
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_stb);

// GLFW's X11 accessors (its native header would pull in every X extension header).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace vartel::plateforme {

namespace {

using Horloge = std::chrono::steady_clock;

// ---- key names

std::string code_glfw(int cle) {
  if (cle >= GLFW_KEY_A && cle <= GLFW_KEY_Z) return std::string("Key") + static_cast<char>('A' + cle - GLFW_KEY_A);
  if (cle >= GLFW_KEY_0 && cle <= GLFW_KEY_9) return std::string("Digit") + static_cast<char>('0' + cle - GLFW_KEY_0);
  if (cle >= GLFW_KEY_F1 && cle <= GLFW_KEY_F24) return "F" + std::to_string(cle - GLFW_KEY_F1 + 1);
  switch (cle) {
    case GLFW_KEY_ENTER: return "Enter";
    case GLFW_KEY_KP_ENTER: return "NumpadEnter";
    case GLFW_KEY_ESCAPE: return "Escape";
    case GLFW_KEY_SPACE: return "Space";
    case GLFW_KEY_TAB: return "Tab";
    case GLFW_KEY_BACKSPACE: return "Backspace";
    case GLFW_KEY_DELETE: return "Delete";
    case GLFW_KEY_UP: return "ArrowUp";
    case GLFW_KEY_DOWN: return "ArrowDown";
    case GLFW_KEY_LEFT: return "ArrowLeft";
    case GLFW_KEY_RIGHT: return "ArrowRight";
    case GLFW_KEY_HOME: return "Home";
    case GLFW_KEY_END: return "End";
    case GLFW_KEY_PAGE_UP: return "PageUp";
    case GLFW_KEY_PAGE_DOWN: return "PageDown";
    default: return {};
  }
}

bool touche_modificatrice(int cle) {
  return cle == GLFW_KEY_LEFT_SHIFT || cle == GLFW_KEY_RIGHT_SHIFT || cle == GLFW_KEY_LEFT_CONTROL ||
         cle == GLFW_KEY_RIGHT_CONTROL || cle == GLFW_KEY_LEFT_ALT || cle == GLFW_KEY_RIGHT_ALT ||
         cle == GLFW_KEY_LEFT_SUPER || cle == GLFW_KEY_RIGHT_SUPER;
}

// ---- points and pixels: the toolkit lays out in points and the renderer draws them at the
// window's content scale (Xft.dpi / 96 under X11), so at 2x every size the screens give is
// twice as many pixels and the fonts are rasterised at that size, never stretched.

float echelle_points = 1.0f;  // pixels a point, read once the window exists

// The size the frame was laid out for, in pixels.
std::pair<int, int> disposition_en_pixels() {
  const ImGuiIO& io = ImGui::GetIO();
  return {static_cast<int>(std::lround(io.DisplaySize.x * io.DisplayFramebufferScale.x)),
          static_cast<int>(std::lround(io.DisplaySize.y * io.DisplayFramebufferScale.y))};
}

// After the backend's frame start, which gives the sizes and the pointer in pixels.
void passer_en_points() {
  const float e = echelle_points;
  if (e == 1.0f) return;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(io.DisplaySize.x / e, io.DisplaySize.y / e);
  io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * e, io.DisplayFramebufferScale.y * e);
  if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x / e, io.MousePos.y / e);
}

// The toolkit puts a line of text on a whole point, which at a fractional scale (1.5x) falls
// between two pixels and blurs every other line: each glyph's quad goes to a whole pixel row.
void aligner_glyphes(ImDrawData& donnees) {
  const float e = echelle_points;
  if (e == std::floor(e)) return;
  const ImVec2 blanc = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int n = 0; n < donnees.CmdListsCount; ++n) {
    ImVector<ImDrawVert>& v = donnees.CmdLists[n]->VtxBuffer;
    for (int i = 0; i + 3 < v.Size;) {
      ImDrawVert* q = &v[i];
      // A glyph is a textured rectangle: corners top-left, top-right, bottom-right, bottom-left.
      const bool glyphe = (q[0].uv.x != blanc.x || q[0].uv.y != blanc.y) && q[0].pos.y == q[1].pos.y &&
                          q[2].pos.y == q[3].pos.y && q[0].pos.x == q[3].pos.x && q[1].pos.x == q[2].pos.x &&
                          q[0].uv.y == q[1].uv.y && q[2].uv.y == q[3].uv.y;
      if (!glyphe) {
        ++i;
        continue;
      }
      const float dy = (std::round(q[0].pos.y * e) - q[0].pos.y * e) / e;
      for (int k = 0; k < 4; ++k) q[k].pos.y += dy;
      i += 4;
    }
  }
}

class RepeindreGlfw final : public Repeindre {
 public:
  void demander() override { glfwPostEmptyEvent(); }
};

// ---- window commands

class FenetreGlfw final : public CommandesFenetre {
 public:
  FenetreGlfw(GLFWwindow* w, bool ordinaire)
      : w_(w), repeindre_(std::make_shared<RepeindreGlfw>()), ordinaire_(ordinaire) {}

  void fermer() override { glfwSetWindowShouldClose(w_, GLFW_TRUE); }
  void visible(bool oui) override {
    if (oui) {
      // Window managers read the state and hints when the window is mapped, and drop the
      // state when it is withdrawn: written again before every map.
      indices_x11();
      glfwShowWindow(w_);
      placer();
      lever();
      // What a hidden window drew was never shown, and a frame drawn before the server maps
      // it (a window manager takes its time, an override-redirect window is mapped again)
      // is lost without an exposure to say so: painted whatever it holds for a while.
      a_peindre_ = true;
      peindre_jusqua_ = Horloge::now() + std::chrono::milliseconds(500);
    } else {
      if (plein_ecran_) lacher(glfwGetX11Display());
      glfwHideWindow(w_);
    }
  }
  void position(Point p) override {
    float e = pixels_par_point();
    haut_gauche_ = {static_cast<int>(p.x * e), static_cast<int>(p.y * e)};
    placer();
  }
  void taille(Point p) override {
    float e = pixels_par_point();
    const int lw = static_cast<int>(p.x * e), lh = static_cast<int>(p.y * e);
    glfwSetWindowSize(w_, lw, lh);
    taille_attendue_ = {lw, lh};
    taille_demandee_ = {lw, lh};
    limite_taille_ = Horloge::now() + std::chrono::milliseconds(250);
    placer();
  }
  void titre(const std::string& t) override { glfwSetWindowTitle(w_, t.c_str()); }
  void focus() override {
    if (plein_ecran_) return saisir_clavier();
    if (sans_activation_) return;
    if (!envoyer_au_gestionnaire("_NET_ACTIVE_WINDOW", 2, CurrentTime, 0)) glfwFocusWindow(w_);
  }
  bool focalisee() const override { return glfwGetWindowAttrib(w_, GLFW_FOCUSED) == GLFW_TRUE; }
  // Full screen here is the outer position and size the caller sends, out of the window
  // manager's hands (override-redirect) so that it covers every monitor and every panel.
  void plein_ecran(bool oui) override {
    if (oui == plein_ecran_) return;
    Display* d = glfwGetX11Display();
    Window x = glfwGetX11Window(w_);
    if (!d || !x) return;
    const bool montree = glfwGetWindowAttrib(w_, GLFW_VISIBLE);
    if (!oui) lacher(d);
    if (montree) glfwHideWindow(w_);  // the attribute counts only when the window is mapped
    XSetWindowAttributes attributs{};
    attributs.override_redirect = oui ? True : False;
    XChangeWindowAttributes(d, x, CWOverrideRedirect, &attributs);
    XFlush(d);
    plein_ecran_ = oui;
    // The desktop's corner as asked, not kept inside a monitor's work area.
    if (oui && haut_gauche_) glfwSetWindowPos(w_, haut_gauche_->first, haut_gauche_->second);
    if (montree) visible(true);
  }
  void decorations(bool oui) override { glfwSetWindowAttrib(w_, GLFW_DECORATED, oui ? GLFW_TRUE : GLFW_FALSE); }
  void sans_activation(bool oui) override {
    sans_activation_ = oui;
    indices_x11();
  }
  // The zone overlay's keyboard grab fails while another client still holds the keyboard
  // (the shortcut's own grab until its keys are released): tried again at every frame.
  void avant_cadre() {
    if (plein_ecran_ && saisie_en_attente_) saisir_clavier();
  }
  void repeindre() override { echeance(Horloge::now()); }
  void repeindre_dans(std::chrono::milliseconds d) override { echeance(Horloge::now() + d); }
  float pixels_par_point() const override {
    float x = 1, y = 1;
    glfwGetWindowContentScale(w_, &x, &y);
    return x > 0 ? x : 1.0f;
  }
  std::optional<Point> pointeur() const override {
    Display* d = glfwGetX11Display();
    if (!d) return std::nullopt;
    Window racine, enfant;
    int rx, ry, wx, wy;
    unsigned masque;
    if (!XQueryPointer(d, DefaultRootWindow(d), &racine, &enfant, &rx, &ry, &wx, &wy, &masque)) return std::nullopt;
    return Point{static_cast<float>(rx), static_cast<float>(ry)};
  }
  PoigneeRepeindre poignee_repeindre() override { return repeindre_; }
  uintptr_t televerser_texture(const ImageRgba& image) override {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.largeur), static_cast<GLsizei>(image.hauteur), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return t;
  }
  void liberer_texture(uintptr_t t) override {
    GLuint id = static_cast<GLuint>(t);
    glDeleteTextures(1, &id);
  }

  void capturer(uint64_t donnee) override { capture_ = donnee; }
  uint64_t cadres_peints() const override { return peints_; }

  std::optional<Horloge::time_point> prendre_echeance() { return std::exchange(echeance_, std::nullopt); }
  std::optional<uint64_t> prendre_capture() { return std::exchange(capture_, std::nullopt); }
  // The next frame is painted whatever it holds (shown again, exposed, new font texture).
  void peindre_quand_meme() { a_peindre_ = true; }
  // Full screen (the zone overlay, a few seconds over another window that the window
  // manager may raise or the pointer grab restack), every frame is rendered.
  bool prendre_a_peindre() {
    return std::exchange(a_peindre_, false) || plein_ecran_ || Horloge::now() < peindre_jusqua_;
  }
  void noter_peint() { ++peints_; }

  // A frame laid out for the size before a resize that the window has not reached yet
  // (the window manager answers later): not worth painting. Waits at most 250 ms for it.
  bool disposition_perimee() {
    if (!taille_attendue_) return false;
    const auto [lw, lh] = disposition_en_pixels();
    if ((lw == taille_attendue_->first && lh == taille_attendue_->second) || Horloge::now() > limite_taille_) {
      taille_attendue_.reset();
      return false;
    }
    return true;
  }

  // ---- X11 hints: a utility window outside the taskbar, above the others, that takes no
  // input while asked. Properties count when the window is mapped; once it is, the state
  // goes through the window manager's messages.
  void indices_x11() {
    if (ordinaire_) return;
    Display* d = glfwGetX11Display();
    Window x = glfwGetX11Window(w_);
    if (!d || !x) return;
    XWMHints* h = XAllocWMHints();
    if (h) {
      h->flags = InputHint;
      h->input = sans_activation_ ? False : True;
      XSetWMHints(d, x, h);
      XFree(h);
    }
    char hote[256] = {};
    if (gethostname(hote, sizeof hote - 1) == 0) {
      XTextProperty machine{reinterpret_cast<unsigned char*>(hote), XA_STRING, 8, std::strlen(hote)};
      XSetWMClientMachine(d, x, &machine);
    }
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom utilitaire = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(d, x, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&utilitaire), 1);
    Atom etats[2] = {XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False), XInternAtom(d, "_NET_WM_STATE_ABOVE", False)};
    if (glfwGetWindowAttrib(w_, GLFW_VISIBLE)) {
      envoyer_au_gestionnaire("_NET_WM_STATE", 1 /* add */, static_cast<long>(etats[0]), static_cast<long>(etats[1]));
    } else {
      Atom etat = XInternAtom(d, "_NET_WM_STATE", False);
      XChangeProperty(d, x, etat, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(etats), 2);
    }
    Atom temps = XInternAtom(d, "_NET_WM_USER_TIME", False);
    if (sans_activation_) {
      long zero = 0;  // mapped without activation
      XChangeProperty(d, x, temps, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&zero), 1);
    } else {
      XDeleteProperty(d, x, temps);
    }
    XFlush(d);
  }

 private:
  // A client message to the window manager about this window; false without one.
  bool envoyer_au_gestionnaire(const char* message, long a, long b, long c) {
    Display* d = glfwGetX11Display();
    Window x = glfwGetX11Window(w_);
    if (!d || !x || !gestionnaire_present(d)) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x;
    e.xclient.message_type = XInternAtom(d, message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = a;
    e.xclient.data.l[1] = b;
    e.xclient.data.l[2] = c;
    e.xclient.data.l[3] = 2;  // source: a tool acting for the user
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    return true;
  }

  static bool gestionnaire_present(Display* d) {
    Atom verif = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, reste = 0;
    unsigned char* donnees = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), verif, 0, 1, False, XA_WINDOW, &type, &format, &n, &reste,
                           &donnees) != Success)
      return false;
    const bool present = donnees && n == 1 && format == 32 && *reinterpret_cast<Window*>(donnees) != None;
    if (donnees) XFree(donnees);
    return present;
  }

  // Above the window it serves at every show: the state alone does not restack a window
  // that was already mapped under it.
  void lever() {
    if (ordinaire_ || plein_ecran_) return;
    Display* d = glfwGetX11Display();
    Window x = glfwGetX11Window(w_);
    if (!d || !x) return;
    // A manager may ignore the request: the window is raised by itself as well.
    (void)envoyer_au_gestionnaire("_NET_RESTACK_WINDOW", 2, None, Above);
    XRaiseWindow(d, x);
    XFlush(d);
  }

  // The whole window inside the work area of the monitor that holds the asked corner (the
  // pointer), else of the nearest one.
  void placer() {
    if (plein_ecran_ || !haut_gauche_) return;
    int lw = 0, lh = 0;
    glfwGetWindowSize(w_, &lw, &lh);
    if (taille_demandee_) std::tie(lw, lh) = *taille_demandee_;
    auto [x, y] = *haut_gauche_;
    if (auto zone = zone_de_travail(x, y)) {
      x = std::max(zone->x, std::min(x, zone->x + zone->l - lw));
      y = std::max(zone->y, std::min(y, zone->y + zone->h - lh));
    }
    glfwSetWindowPos(w_, x, y);
  }

  struct Rect {
    int x = 0, y = 0, l = 0, h = 0;
  };
  static std::optional<Rect> zone_de_travail(int px, int py) {
    int n = 0;
    GLFWmonitor** ecrans = glfwGetMonitors(&n);
    std::optional<Rect> meilleure;
    long distance_min = 0;
    for (int i = 0; i < n; ++i) {
      Rect m;
      glfwGetMonitorPos(ecrans[i], &m.x, &m.y);
      const GLFWvidmode* mode = glfwGetVideoMode(ecrans[i]);
      if (!mode) continue;
      m.l = mode->width, m.h = mode->height;
      const long dx = std::max({0, m.x - px, px - (m.x + m.l - 1)}), dy = std::max({0, m.y - py, py - (m.y + m.h - 1)});
      const long distance = dx * dx + dy * dy;
      if (meilleure && distance >= distance_min) continue;
      Rect t;
      glfwGetMonitorWorkarea(ecrans[i], &t.x, &t.y, &t.l, &t.h);
      meilleure = (t.l > 0 && t.h > 0) ? t : m;
      distance_min = distance;
    }
    return meilleure;
  }

  // No window manager gives an override-redirect window the keyboard: it takes it itself,
  // and holds keyboard and pointer so that Escape and the drag reach it even when another
  // window is raised over it meanwhile.
  void saisir_clavier() {
    Display* d = glfwGetX11Display();
    Window x = glfwGetX11Window(w_);
    if (!d || !x) return;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, x, &a) || a.map_state != IsViewable) return;  // focus on it would fail
    XRaiseWindow(d, x);
    XSetInputFocus(d, x, RevertToParent, CurrentTime);
    saisie_en_attente_ = XGrabKeyboard(d, x, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess;
    if (!croix_) croix_ = XCreateFontCursor(d, XC_crosshair);
    XGrabPointer(d, x, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                 None, croix_, CurrentTime);
    XFlush(d);
  }
  void lacher(Display* d) {
    saisie_en_attente_ = false;
    if (!d) return;
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
  }
  void echeance(Horloge::time_point t) {
    if (!echeance_ || t < *echeance_) echeance_ = t;
  }
  GLFWwindow* w_;
  PoigneeRepeindre repeindre_;
  std::optional<Horloge::time_point> echeance_;
  std::optional<uint64_t> capture_;
  bool a_peindre_ = true;
  Horloge::time_point peindre_jusqua_{};
  uint64_t peints_ = 0;
  std::optional<std::pair<int, int>> taille_attendue_;
  Horloge::time_point limite_taille_;
  bool sans_activation_ = false;
  const bool ordinaire_;
  bool plein_ecran_ = false;
  bool saisie_en_attente_ = false;
  Cursor croix_ = None;
  std::optional<std::pair<int, int>> haut_gauche_;     // asked, in pixels, before keeping it on screen
  std::optional<std::pair<int, int>> taille_demandee_;  // the last size asked, in pixels
};

ApplicationFenetre* application_courante = nullptr;

// ---- input between frames

// The toolkit's backend gives it the keys' state and the pointer's position once a frame. A
// key pressed and released between two frames was never seen, and a press was placed where
// the pointer had moved on to by the next frame: on a slow frame, a quick Enter or the start
// of a drag was lost. The callbacks keep both for the frames that follow. Brief keys reach
// the toolkit one a frame, with the modifiers held when each went down: Tab then Enter typed
// during one slow frame would otherwise come at once, their order lost, and a second Enter
// not at all.
struct ToucheBreve {
  int cle;
  int mods;  // GLFW_MOD_* as the key went down
};
struct EntreesEntreCadres {
  std::vector<ToucheBreve> pressees;  // keys gone down since the frame began
  std::deque<ToucheBreve> breves;     // of those, gone up again before any frame saw them, in order
  std::vector<int> tenues;            // held down by us for the last frame: up for this one
  std::optional<ImVec2> pointeur;     // as of the frame's start or the last motion event since
  std::optional<ImVec2> pression;     // where the first button press since the frame began was
  bool recue = false;                 // any input since the frame began
};
EntreesEntreCadres entrees;

void rappel_pointeur(GLFWwindow*, double x, double y) {
  entrees.pointeur = ImVec2(static_cast<float>(x) / echelle_points, static_cast<float>(y) / echelle_points);
  entrees.recue = true;
}

void rappel_bouton(GLFWwindow*, int, int action, int) {
  if (action == GLFW_PRESS && !entrees.pression && entrees.pointeur) entrees.pression = entrees.pointeur;
  entrees.recue = true;
}

void rappel_molette(GLFWwindow*, double, double) { entrees.recue = true; }
void rappel_caractere(GLFWwindow*, unsigned) { entrees.recue = true; }

// Parts of the window shown again (mapped, uncovered): what they held is gone.
bool exposee = false;
void rappel_exposition(GLFWwindow*) { exposee = true; }

// After the backend's frame start and `passer_en_points`, before the toolkit's. True when
// input came since the last frame.
bool appliquer_entrees_entre_cadres(GLFWwindow* w) {
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kTouches = IM_ARRAYSIZE(io.KeysDown);
  for (int cle : entrees.tenues)
    if (cle >= 0 && cle < kTouches && glfwGetKey(w, cle) != GLFW_PRESS) io.KeysDown[cle] = false;
  const std::vector<int> relachees = std::exchange(entrees.tenues, {});
  // The modifiers a brief key carried last frame are dropped with it: as the keyboard is now.
  auto modificateurs = [&](int mods) {
    auto bas = [&](int a, int b, int mod) { return io.KeysDown[a] || io.KeysDown[b] || (mods & mod) != 0; };
    io.KeyCtrl = bas(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, GLFW_MOD_CONTROL);
    io.KeyShift = bas(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_MOD_SHIFT);
    io.KeyAlt = bas(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, GLFW_MOD_ALT);
    io.KeySuper = bas(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, GLFW_MOD_SUPER);
  };
  if (!relachees.empty()) modificateurs(0);
  // The same key again must be seen up for a frame first, or it would read as held.
  const bool pas_encore = !entrees.breves.empty() && std::find(relachees.begin(), relachees.end(),
                                                               entrees.breves.front().cle) != relachees.end();
  if (pas_encore) {
    entrees.recue = true;
    glfwPostEmptyEvent();
  } else if (!entrees.breves.empty()) {
    const ToucheBreve t = entrees.breves.front();
    entrees.breves.pop_front();
    if (t.cle >= 0 && t.cle < kTouches) {
      io.KeysDown[t.cle] = true;
      entrees.tenues.push_back(t.cle);
    }
    modificateurs(t.mods);
    if (!entrees.breves.empty()) {  // the next one in the next frame, at once
      entrees.recue = true;
      glfwPostEmptyEvent();
    }
  }
  entrees.pressees.clear();
  // The backend has just read where the pointer is now: a press that no motion preceded was there.
  const bool dans_la_fenetre = io.MousePos.x > -FLT_MAX;
  entrees.pointeur = dans_la_fenetre ? std::optional<ImVec2>(io.MousePos) : std::nullopt;
  if (entrees.pression && dans_la_fenetre) io.MousePos = *entrees.pression;
  entrees.pression.reset();
  return std::exchange(entrees.recue, false);
}

void rappel_touche(GLFWwindow*, int cle, int, int action, int mods) {
  entrees.recue = true;
  // A modifier's own brief press matters only to the keys it went down with, which carry it.
  if (action == GLFW_PRESS && !touche_modificatrice(cle)) entrees.pressees.push_back({cle, mods});
  if (action == GLFW_RELEASE) {
    auto p = std::find_if(entrees.pressees.begin(), entrees.pressees.end(),
                          [cle](const ToucheBreve& t) { return t.cle == cle; });
    if (p != entrees.pressees.end()) {
      entrees.breves.push_back(*p);
      entrees.pressees.erase(p);
    }
  }
  if (!application_courante || action == GLFW_RELEASE || touche_modificatrice(cle)) return;
  auto code = code_glfw(cle);
  if (code.empty()) return;
  application_courante->touche(Touche{code, (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_ALT) != 0,
                                      (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_SUPER) != 0,
                                      action == GLFW_REPEAT});
  glfwPostEmptyEvent();
}

// Frames at most this often: a moving pointer sends hundreds of events a second, and what
// came meanwhile is kept by the callbacks above.
constexpr auto kEcartCadres = std::chrono::milliseconds(33);

// Sleeps until the earliest deadline asked, or a repaint request from any thread or input,
// then until the frame that began at `debut` is `kEcartCadres` old.
void attendre(FenetreGlfw& commandes, Horloge::time_point debut) {
  auto echeance = commandes.prendre_echeance();
  if (!echeance) {
    glfwWaitEvents();
  } else if (auto reste = std::chrono::duration<double>(*echeance - Horloge::now()).count(); reste > 0) {
    glfwWaitEventsTimeout(reste);
  } else {
    glfwPollEvents();
  }
  for (auto t = Horloge::now(); t < debut + kEcartCadres; t = Horloge::now())
    glfwWaitEventsTimeout(std::chrono::duration<double>(debut + kEcartCadres - t).count());
}

// The frame just rendered, from the back buffer before it is swapped; GL's rows run bottom
// to top.
ImageRgba lire_pixels(int largeur, int hauteur) {
  ImageRgba image;
  image.largeur = static_cast<uint32_t>(std::max(largeur, 0));
  image.hauteur = static_cast<uint32_t>(std::max(hauteur, 0));
  const size_t ligne = static_cast<size_t>(image.largeur) * 4;
  std::vector<uint8_t> brut(ligne * image.hauteur);
  if (brut.empty()) return image;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, largeur, hauteur, GL_RGBA, GL_UNSIGNED_BYTE, brut.data());
  image.pixels.resize(brut.size());
  for (uint32_t y = 0; y < image.hauteur; ++y)
    std::copy_n(brut.data() + (image.hauteur - 1 - y) * ligne, ligne, image.pixels.data() + y * ligne);
  return image;
}

// ---- font texture

// Swizzled texture reads, core from OpenGL 3.3.
bool lectures_permutees() {
  GLint majeure = 0, mineure = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &majeure);
  glGetIntegerv(GL_MINOR_VERSION, &mineure);
  return majeure > 3 || (majeure == 3 && mineure >= 3);
}

// The backend makes its font texture with its device objects, four bytes a texel, from
// pixels the atlas converts and keeps (the atlas of every face, size and range is 4096 x 2800
// at 1x, 4096 x 8700 at 2x: 140 MB in the driver and as much again in the atlas). Its device
// objects are made here with a stand-in atlas, whose texture goes at once.
void preparer_rendu() {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* vraie = io.Fonts;
  ImFontAtlas substitut;
  io.Fonts = &substitut;
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  io.Fonts = vraie;
}

// The atlas, once built (again), as one coverage byte a texel read as white of that opacity,
// the same colours the backend's gave; its own pixels go. Without swizzled reads, four bytes
// a texel as the backend does. Returns the texture made, 0 when the atlas has not changed.
GLuint texture_polices() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* pixels = nullptr;
  int l = 0, h = 0;
  // An application that loaded no font draws with the toolkit's own.
  if (!atlas->IsBuilt()) atlas->GetTexDataAsAlpha8(&pixels, &l, &h);
  if (!atlas->TexPixelsAlpha8 && !atlas->TexPixelsRGBA32) return 0;
  GLint liee = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &liee);
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (atlas->TexPixelsAlpha8 && lectures_permutees()) {
    atlas->GetTexDataAsAlpha8(&pixels, &l, &h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, l, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  } else {
    atlas->GetTexDataAsRGBA32(&pixels, &l, &h);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, l, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(liee));
  atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t)));
  atlas->ClearTexData();
  rendre_tas_libre();
  return t;
}

// ---- painting only what changed: a frame whose draw lists are those already on screen is
// not rendered, so an idle window leaves the renderer (and llvmpipe's threads) asleep; the
// frame itself still runs, so everything the application polls is still read. A frame that
// changed only some triangles (a hovered button) is rendered only inside the rectangle around
// them, into a canvas kept from frame to frame.

struct Rectangle {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  void etendre(const Rectangle& r) {
    x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0), x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
  }
  Rectangle inter(const ImVec4& c) const {
    return {std::max(x0, c.x), std::max(y0, c.y), std::min(x1, c.z), std::min(y1, c.w)};
  }
};

class Empreinte {
 public:
  // What differs from the frame kept last: none when nothing does, the whole frame when its
  // shape changed (lists, commands, indices), else the rectangle around the changed triangles.
  std::optional<Rectangle> changement(const ImDrawData& d) const {
    const Rectangle tout{d.DisplayPos.x, d.DisplayPos.y, d.DisplayPos.x + d.DisplaySize.x,
                         d.DisplayPos.y + d.DisplaySize.y};
    if (!garde_ || !egaux(d.DisplayPos, pos_) || !egaux(d.DisplaySize, taille_) ||
        !egaux(d.FramebufferScale, echelle_) || static_cast<int>(listes_.size()) != d.CmdListsCount)
      return tout;
    Rectangle zone;
    for (int n = 0; n < d.CmdListsCount; ++n) {
      const Liste& a = listes_[static_cast<size_t>(n)];
      const ImDrawList& b = *d.CmdLists[n];
      if (static_cast<int>(a.commandes.size()) != b.CmdBuffer.Size || static_cast<int>(a.sommets.size()) != b.VtxBuffer.Size ||
          static_cast<int>(a.indices.size()) != b.IdxBuffer.Size)
        return tout;
      for (int i = 0; i < b.CmdBuffer.Size; ++i)
        if (!meme_commande(a.commandes[static_cast<size_t>(i)], b.CmdBuffer[i])) return tout;
      if (std::memcmp(a.indices.data(), b.IdxBuffer.Data, a.indices.size() * sizeof(ImDrawIdx)) != 0) return tout;
      if (std::memcmp(a.sommets.data(), b.VtxBuffer.Data, a.sommets.size() * sizeof(ImDrawVert)) == 0) continue;
      for (const ImDrawCmd& c : b.CmdBuffer) {
        for (unsigned t = 0; t + 2 < c.ElemCount; t += 3) {
          Rectangle triangle;
          bool change = false;
          for (unsigned j = 0; j < 3; ++j) {
            const size_t k = c.VtxOffset + b.IdxBuffer[static_cast<int>(c.IdxOffset + t + j)];
            if (k >= a.sommets.size()) return tout;
            const ImDrawVert &avant = a.sommets[k], &apres = b.VtxBuffer[static_cast<int>(k)];
            change = change || std::memcmp(&avant, &apres, sizeof(ImDrawVert)) != 0;
            for (const ImVec2& p : {avant.pos, apres.pos}) triangle.etendre({p.x, p.y, p.x, p.y});
          }
          if (change) zone.etendre(triangle.inter(c.ClipRect));
        }
      }
    }
    if (zone.x1 < zone.x0) return std::nullopt;
    return zone;
  }
  void garder(const ImDrawData& d) {
    garde_ = true;
    pos_ = d.DisplayPos, taille_ = d.DisplaySize, echelle_ = d.FramebufferScale;
    listes_.resize(static_cast<size_t>(d.CmdListsCount));
    for (int n = 0; n < d.CmdListsCount; ++n) {
      const ImDrawList& l = *d.CmdLists[n];
      Liste& g = listes_[static_cast<size_t>(n)];
      g.commandes.assign(l.CmdBuffer.begin(), l.CmdBuffer.end());
      g.sommets.assign(l.VtxBuffer.begin(), l.VtxBuffer.end());
      g.indices.assign(l.IdxBuffer.begin(), l.IdxBuffer.end());
    }
  }

 private:
  struct Liste {
    std::vector<ImDrawCmd> commandes;
    std::vector<ImDrawVert> sommets;
    std::vector<ImDrawIdx> indices;
  };
  static bool egaux(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
  static bool meme_commande(const ImDrawCmd& a, const ImDrawCmd& b) {
    return a.ClipRect.x == b.ClipRect.x && a.ClipRect.y == b.ClipRect.y && a.ClipRect.z == b.ClipRect.z &&
           a.ClipRect.w == b.ClipRect.w && a.TextureId == b.TextureId && a.VtxOffset == b.VtxOffset &&
           a.IdxOffset == b.IdxOffset && a.ElemCount == b.ElemCount && a.UserCallback == b.UserCallback &&
           a.UserCallbackData == b.UserCallbackData;
  }
  bool garde_ = false;
  ImVec2 pos_, taille_, echelle_;
  std::vector<Liste> listes_;
};

// The frame rendered into a texture kept from frame to frame, then copied to the window: a
// changed rectangle alone is rendered again. Without framebuffer objects, every frame whole.
class Toile {
 public:
  ~Toile() { liberer(); }
  // Renders `d`, inside `zone` (points) only when one is given and the canvas kept its size.
  void rendre(ImDrawData& d, int l, int h, std::optional<Rectangle> zone) {
    if (!preparer(l, h)) zone.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, l, h);
    glClearColor(0, 0, 0, 1);
    if (zone) {
      // A point of margin for the antialiased edges; whole pixels, GL's rows bottom up.
      const ImVec2 e = d.FramebufferScale;
      const int x0 = std::max(0, static_cast<int>(std::floor((zone->x0 - 1 - d.DisplayPos.x) * e.x)));
      const int y0 = std::max(0, static_cast<int>(std::floor((zone->y0 - 1 - d.DisplayPos.y) * e.y)));
      const int x1 = std::min(l, static_cast<int>(std::ceil((zone->x1 + 1 - d.DisplayPos.x) * e.x)));
      const int y1 = std::min(h, static_cast<int>(std::ceil((zone->y1 + 1 - d.DisplayPos.y) * e.y)));
      const ImVec4 coupe(d.DisplayPos.x + x0 / e.x, d.DisplayPos.y + y0 / e.y, d.DisplayPos.x + x1 / e.x,
                         d.DisplayPos.y + y1 / e.y);
      for (int n = 0; n < d.CmdListsCount; ++n)
        for (ImDrawCmd& c : d.CmdLists[n]->CmdBuffer) {
          c.ClipRect = ImVec4(std::max(c.ClipRect.x, coupe.x), std::max(c.ClipRect.y, coupe.y),
                              std::min(c.ClipRect.z, coupe.z), std::min(c.ClipRect.w, coupe.w));
        }
      glEnable(GL_SCISSOR_TEST);
      glScissor(x0, h - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
    } else {
      glClear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(&d);
    if (fbo_) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, l, h, 0, 0, l, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
  }

 private:
  // The canvas at that size; false when it was made now (or cannot be), so nothing is kept.
  bool preparer(int l, int h) {
    if (fbo_ && l == l_ && h == h_) return true;
    liberer();
    if (sans_toile_) return false;
    glGenTextures(1, &texture_);
    GLint liee = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &liee);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, l, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(liee));
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
      liberer();
      sans_toile_ = true;
      return false;
    }
    l_ = l, h_ = h;
    return false;
  }
  void liberer() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    fbo_ = texture_ = 0;
  }
  GLuint fbo_ = 0, texture_ = 0;
  int l_ = 0, h_ = 0;
  bool sans_toile_ = false;
};

// ---- frame trace: with VARTEL_TRACE_CADRES, one line per shown frame, after the
// application's own line: "peint" when it was rendered, "inchange" when the window already
// showed what it held; the clock, the size (pixels) the frame was laid out for and the window's.
void tracer_peint(GLFWwindow* w, const char* genre = "peint") {
  if (!trace_cadres_active()) return;
  int lw = 0, lh = 0;
  glfwGetWindowSize(w, &lw, &lh);
  const auto [dx, dy] = disposition_en_pixels();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Horloge::now().time_since_epoch()).count();
  char ligne[128];
  std::snprintf(ligne, sizeof ligne, "%s %lld disposition=%dx%d fenetre=%dx%d", genre, static_cast<long long>(ns), dx,
                dy, lw, lh);
  tracer_cadres(ligne);
}

std::string derniere_erreur() {
  const char* texte = nullptr;
  glfwGetError(&texte);
  return texte ? texte : "GLFW sans message";
}

// The libraries the window needs (X11, GLFW, OpenGL, stb) open with every function it
// calls; the error names the one missing.
Resultat<void> bibliotheques_fenetre() {
  for (auto disponible : {vartel_lien_x11_disponible, vartel_lien_glfw_disponible, vartel_lien_gl_disponible,
                          vartel_lien_stb_disponible})
    if (!disponible()) return echec(std::string(vartel_lien_differe_manque()));
  return {};
}

}  // namespace

// ---- the frame loop

Resultat<void> executer_fenetre(const OptionsFenetre& options, const CreerApplication& creer) {
  // A missing library would otherwise end the process at its first call.
  VARTEL_PROPAGER(bibliotheques_fenetre());
  if (!glfwInit()) return echec(derniere_erreur());
  const int ordinaire = options.ordinaire ? GLFW_TRUE : GLFW_FALSE;
  glfwWindowHint(GLFW_VISIBLE, ordinaire);
  glfwWindowHint(GLFW_DECORATED, ordinaire);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, ordinaire ? GLFW_FALSE : GLFW_TRUE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, ordinaire);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);  // the size asked is in points
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.nom_application.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "vartel");
  // OpenGL 3.2 first: its base-vertex draws let the renderer take meshes past 64K vertices
  // (a long answer), which 16-bit indices alone cannot address.
  const char* glsl = "#version 150";
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* w = glfwCreateWindow(static_cast<int>(options.taille.x), static_cast<int>(options.taille.y),
                                   options.titre.c_str(), nullptr, nullptr);
  if (!w) {
    glsl = "#version 130";
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    w = glfwCreateWindow(static_cast<int>(options.taille.x), static_cast<int>(options.taille.y), options.titre.c_str(),
                         nullptr, nullptr);
  }
  if (!w) {
    auto e = derniere_erreur();
    glfwTerminate();
    return echec(e);
  }
  glfwMakeContextCurrent(w);
  glfwSwapInterval(0);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  // A blinking caret would render the window twice a second for nothing.
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
  // Ours first: the backend chains to the callbacks it finds installed.
  glfwSetKeyCallback(w, rappel_touche);
  glfwSetMouseButtonCallback(w, rappel_bouton);
  glfwSetCursorPosCallback(w, rappel_pointeur);
  glfwSetScrollCallback(w, rappel_molette);
  glfwSetCharCallback(w, rappel_caractere);
  glfwSetWindowRefreshCallback(w, rappel_exposition);
  ImGui_ImplGlfw_InitForOpenGL(w, true);
  ImGui_ImplOpenGL3_Init(glsl);
  if (!(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset))
    signaler("OpenGL 3.2 indisponible", "un écran de plus de 65 536 sommets ne peut pas être dessiné");
  preparer_rendu();

  FenetreGlfw commandes(w, options.ordinaire);
  echelle_points = commandes.pixels_par_point();
  commandes.indices_x11();
  auto app = creer(commandes);
  application_courante = app.get();
  GLuint polices = 0;
  Empreinte empreinte;
  std::optional<Toile> toile;
  toile.emplace();
  while (app && !glfwWindowShouldClose(w)) {
    const auto debut = Horloge::now();
    ImGui_ImplOpenGL3_NewFrame();
    if (GLuint t = texture_polices()) {  // an atlas built again replaces the last one
      if (polices) glDeleteTextures(1, &polices);
      polices = t;
      commandes.peindre_quand_meme();
    }
    ImGui_ImplGlfw_NewFrame();
    passer_en_points();
    commandes.avant_cadre();
    const bool entree = appliquer_entrees_entre_cadres(w);
    if (std::exchange(exposee, false)) commandes.peindre_quand_meme();
    garde_echap(ImGui::GetIO());
    ImGui::NewFrame();
    app->cadre(commandes);
    ImGui::Render();
    // A hidden window runs its frame logic but paints nothing.
    if (!glfwGetWindowAttrib(w, GLFW_VISIBLE)) {
      attendre(commandes, debut);
      continue;
    }
    if (commandes.disposition_perimee()) {
      commandes.repeindre_dans(std::chrono::milliseconds(5));
      attendre(commandes, debut);
      continue;
    }
    ImDrawData& donnees = *ImGui::GetDrawData();
    aligner_glyphes(donnees);
    const auto changement = empreinte.changement(donnees);
    const bool forcee = commandes.prendre_a_peindre();
    auto capture = commandes.prendre_capture();
    if (!changement && !forcee && !capture) {
      tracer_peint(w, "inchange");
      attendre(commandes, debut);
      continue;
    }
    empreinte.garder(donnees);
    int lw = 0, lh = 0;
    glfwGetFramebufferSize(w, &lw, &lh);
    // Forced (shown again, exposed, read back): whole, the canvas may be stale.
    toile->rendre(donnees, lw, lh, forcee || capture ? std::nullopt : changement);
    std::optional<ImageRgba> pixels;
    if (capture) pixels = lire_pixels(lw, lh);
    glfwSwapBuffers(w);
    commandes.noter_peint();
    if (pixels) app->capture(*capture, std::move(*pixels));
    tracer_peint(w);
    // The toolkit settles some states (hover, sizes) a frame after the input that caused them.
    if (entree) commandes.repeindre_dans(kEcartCadres);
    attendre(commandes, debut);
  }
  application_courante = nullptr;
  app.reset();
  toile.reset();
  if (polices) glDeleteTextures(1, &polices);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(w);
  glfwTerminate();
  return {};
}

}  // namespace vartel::plateforme
