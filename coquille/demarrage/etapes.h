#pragma once
// Start-up as a list of named steps run in order. A step either lets the start go on (its
// own failures already said through `signaler`) or stops it with the process's exit code.
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "vartel/base/diagnostic.h"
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

// Runs the steps in order until one stops the start; returns that stop, or success. A step
// that throws stops the start with code 1, said with the step's name.
template <class Contexte>
Resultat<void, Arret> executer_etapes(std::span<const Etape<Contexte>> etapes, Contexte& contexte) {
  for (const auto& etape : etapes) {
    try {
      VARTEL_PROPAGER(etape.faire(contexte));
    } catch (const std::exception& e) {
      signaler("démarrage arrêté à l'étape « " + std::string(etape.nom) + " »", e.what());
      return echec(Arret{1});
    }
  }
  return {};
}

}  // namespace vartel::coquille
