#pragma once
// The other programs' top-level windows: which is in front, what it is, bringing it back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vartel/resultat.h"

namespace vartel::plateforme {

// A top-level window; 0 is no window.
using IdFenetre = std::uint64_t;

class Fenetres {
 public:
  virtual ~Fenetres() = default;
  // The window in front (the active one, else the one holding the input focus, taken up to
  // its top-level client); 0 when there is none.
  virtual IdFenetre fenetre_avant() = 0;
  // Its title; none when it has none or it cannot be read.
  virtual std::optional<std::string> titre(IdFenetre fenetre) = 0;
  // The process that owns it, when that process runs on this machine.
  virtual std::optional<long> processus(IdFenetre fenetre) = 0;
  // The file name (last component) of the process's executable.
  virtual std::optional<std::string> executable(long processus) = 0;
  // True when the process runs with more rights than this program (root while we are
  // not); none when that cannot be told.
  virtual std::optional<bool> privilege_superieur(long processus) = 0;
  // A terminal emulator, known by its window class or by its process's program: keys like
  // Ctrl+C mean something else there.
  virtual bool est_terminal(IdFenetre fenetre) = 0;
  // Asks for the window to come to the front; false when the request could not be made.
  virtual bool activer(IdFenetre fenetre) = 0;
};

// Fails when no display can be opened.
Resultat<std::unique_ptr<Fenetres>> creer_fenetres();

}  // namespace vartel::plateforme
