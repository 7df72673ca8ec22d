/*
 * Sends each diagnostic line to the installed destination, or to standard error without one, under
 * one mutex that also guards replacing the destination.
 */
#include "vartel/base/diagnostic.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "etat_processus.h"

namespace vartel {

void signaler(std::string_view ligne) {
  auto& d = processus::diagnostics();
  std::lock_guard garde(d.mutex);
  if (d.destination) {
    // Called with the mutex held, which is not recursive: a destination must not call signaler or
    // rediriger_diagnostics.
    d.destination(ligne);
    return;
  }
  std::string texte(ligne);
  texte += '\n';
  std::fwrite(texte.data(), 1, texte.size(), stderr);
  std::fflush(stderr);
}

void signaler(std::string_view contexte, std::string_view detail) {
  std::string ligne(contexte);
  ligne += " : ";
  ligne += detail;
  signaler(std::string_view(ligne));
}

DestinationDiagnostics rediriger_diagnostics(DestinationDiagnostics nouvelle) {
  auto& d = processus::diagnostics();
  std::lock_guard garde(d.mutex);
  std::swap(d.destination, nouvelle);
  return nouvelle;
}

}  // namespace vartel
