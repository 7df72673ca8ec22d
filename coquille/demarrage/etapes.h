#pragma once
// Start-up as a list of named steps run in order. A step either lets the start go on (its
// own failures already said on stderr) or stops it with the process's exit code.
#include <span>
#include <string_view>

#include "vartel/resultat.h"

namespace vartel::coquille {

// The start stops here; the process ends with `code` (its message, if any, already printed).
struct Arret {
  int code = 0;
};

template <class Contexte>
struct Etape {
  std::string_view nom;
  Resultat<void, Arret> (*faire)(Contexte&);
};

// Runs the steps in order until one stops the start; returns that stop, or success.
template <class Contexte>
Resultat<void, Arret> executer_etapes(std::span<const Etape<Contexte>> etapes, Contexte& contexte) {
  for (const auto& etape : etapes) VARTEL_PROPAGER(etape.faire(contexte));
  return {};
}

}  // namespace vartel::coquille
