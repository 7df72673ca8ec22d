#include "vartel/base/diagnostic.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace vartel {

namespace {

std::mutex& verrou() {
  static std::mutex m;
  return m;
}

DestinationDiagnostics& destination() {
  static DestinationDiagnostics d;
  return d;
}

}  // namespace

void signaler(std::string_view ligne) {
  std::lock_guard garde(verrou());
  if (destination()) {
    destination()(ligne);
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
  std::lock_guard garde(verrou());
  std::swap(destination(), nouvelle);
  return nouvelle;
}

}  // namespace vartel
