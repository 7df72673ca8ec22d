#pragma once
// What the X11 backends keep for the whole process, in one place, made at its first use. The
// code that reads and writes them lives in commun.cpp.
#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace vartel::plateforme::x11::processus {

// Xlib's start-up (threads, the error handler), done once before the first connection.
std::once_flag& xlib_pret();

// The first error code seen on each connection a PiegeErreurs watches; the error handler is
// process-wide and finds the trap here.
struct ErreursPiegees {
  std::mutex mutex;
  std::map<Display*, int> par_affichage;
};
ErreursPiegees& erreurs_piegees();

}  // namespace vartel::plateforme::x11::processus
