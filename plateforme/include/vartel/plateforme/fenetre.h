#pragma once
// The program's one desktop window: an immediate-mode GUI frame loop that sleeps until a
// deadline, input or a repaint request. The window runner owns the GUI context; the
// application draws into it once per frame, in points (the GUI's sizes and pointer are
// points, drawn at `pixels_par_point` pixels each with fonts rasterised at that scale), and
// drives the window through the commands below. A frame is rendered only when it differs
// from what the window shows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vartel/base/image_rgba.h"
#include "vartel/base/repeindre.h"
#include "vartel/resultat.h"

struct ImGuiIO;

namespace vartel::plateforme {

// A key pressed in the window: the physical key by its standard code name ("KeyA",
// "Digit7", "F5", "Enter", "Escape"...), with the modifiers held. Modifier keys alone are
// never reported.
struct Touche {
  std::string code;
  bool ctrl = false, alt = false, shift = false, super = false;
  bool repetition = false;
  bool operator==(const Touche&) const = default;
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Window commands, carried out by the runner between two frames, in the order given.
class CommandesFenetre {
 public:
  virtual ~CommandesFenetre() = default;
  virtual void fermer() = 0;  // ends the frame loop
  virtual void visible(bool oui) = 0;
  // Outer position, in points; the window is kept whole inside the work area of the
  // monitor under that corner, now and at every later show or size change.
  virtual void position(Point haut_gauche) = 0;
  virtual void taille(Point interieure) = 0;     // inner size, in points
  virtual void titre(const std::string& texte) = 0;
  virtual void focus() = 0;
  // The window has the keyboard focus.
  virtual bool focalisee() const { return false; }
  virtual void plein_ecran(bool oui) = 0;
  virtual void decorations(bool oui) = 0;
  // The window must not take the keyboard when shown or clicked.
  virtual void sans_activation(bool oui) = 0;
  virtual void repeindre() = 0;
  virtual void repeindre_dans(std::chrono::milliseconds delai) = 0;
  virtual float pixels_par_point() const = 0;
  // The pointer on the desktop, in physical pixels; none when it cannot be read.
  virtual std::optional<Point> pointeur() const = 0;
  // A repaint request that any thread may use.
  virtual PoigneeRepeindre poignee_repeindre() = 0;
  // An RGBA image as a texture of the GUI toolkit (linear filtering); 0 on failure.
  virtual uintptr_t televerser_texture(const ImageRgba& image) = 0;
  virtual void liberer_texture(uintptr_t texture) = 0;
  // Reads back the window's pixels once the frame being drawn has been rendered; they reach
  // the application's `capture` with `donnee` before the next frame. A hidden window
  // renders nothing, so the read-back waits until it is shown.
  virtual void capturer(uint64_t donnee) { (void)donnee; }
  // Frames rendered so far: a frame that draws what the window already shows is not.
  virtual uint64_t cadres_peints() const { return 0; }
};

// What the runner calls: once per frame, between the GUI toolkit's new frame and render.
class ApplicationFenetre {
 public:
  virtual ~ApplicationFenetre() = default;
  virtual void cadre(CommandesFenetre& commandes) = 0;
  // A key press, delivered before the frame that sees it.
  virtual void touche(const Touche& touche) = 0;
  // The pixels asked with `capturer`: the inner area in physical pixels, rows top to
  // bottom, colours as the renderer left them.
  virtual void capture(uint64_t donnee, ImageRgba image) { (void)donnee, (void)image; }
};

struct OptionsFenetre {
  std::string nom_application = "Vartel";
  std::string titre = "Vartel";
  Point taille{440, 360};
  // An ordinary window: title bar with its close button (which ends the loop like
  // `fermer`), in the taskbar, shown and focused at creation.
  bool ordinaire = false;
};

// Builds the application once the window and its GUI context exist (fonts may be loaded
// into the context's atlas here).
using CreerApplication = std::function<std::unique_ptr<ApplicationFenetre>(CommandesFenetre&)>;

// Runs the window on this thread until a close command (checking those libraries first); the error is the runner's text
// (no display, no OpenGL 3 context...). The window is never resizable; unless it is
// `ordinaire`, it is created hidden, undecorated, above other windows, as a utility window
// outside the taskbar.
Resultat<void> executer_fenetre(const OptionsFenetre& options, const CreerApplication& creer);

// Keeps Escape from the toolkit's widgets, so that it never reverts a text field: the
// application reads Escape from its key presses. The runner calls it before each toolkit frame.
void garde_echap(ImGuiIO& io);

// The frame trace, for the benchmarks and the end-to-end tests: when VARTEL_TRACE_CADRES names
// a file (opened once, appended to), each call adds `ligne` and a line feed; nothing without it.
bool trace_cadres_active();
void tracer_cadres(std::string_view ligne);

}  // namespace vartel::plateforme
