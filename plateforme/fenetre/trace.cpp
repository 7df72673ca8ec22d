#include <cstdio>
#include <string>

#include "vartel/base/environnement.h"
#include "vartel/plateforme/fenetre.h"

namespace vartel::plateforme {

namespace {

std::FILE* fichier_trace() {
  static std::FILE* f = [] {
    auto chemin = lire_environnement("VARTEL_TRACE_CADRES");
    return chemin && !chemin->empty() ? std::fopen(chemin->c_str(), "ae") : nullptr;
  }();
  return f;
}

}  // namespace

bool trace_cadres_active() { return fichier_trace() != nullptr; }

void tracer_cadres(std::string_view ligne) {
  std::FILE* f = fichier_trace();
  if (!f) return;
  std::string texte(ligne);
  texte += '\n';
  // One write a line: the window's thread and the application's never cut into each other.
  std::fwrite(texte.data(), 1, texte.size(), f);
  std::fflush(f);
}

}  // namespace vartel::plateforme
