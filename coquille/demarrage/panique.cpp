/*
 * Handles an exception that nobody caught, through the terminate handler. The handler takes the
 * exception's text, looks for the keyboard library's name in it, and either prints the install
 * message and ends with 3 or hands over to the handler that was there before.
 */
#include "demarrage/panique.h"

#include <cstdio>
#include <exception>

#include "donnees/etat_processus.h"
#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

namespace {

void crochet_panique_fenetre() {
  std::string texte;
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      texte = ex.what();
    } catch (...) {
    }
  }
  // The text is still empty when there was no exception or it was not a std::exception; no name is
  // found in it, and the previous handler takes over.
  if (auto message = message_bibliotheque_manquante(texte)) {
    std::fputs(message->c_str(), stderr);
    plateforme::terminer_processus(3);
  }
  if (auto precedent = processus::crochet_precedent()) precedent();
  std::abort();
}

}  // namespace

std::optional<std::string> message_bibliotheque_manquante(std::string_view texte) {
  std::string_view nom;
  // The longer name is tested first, because it contains the shorter one.
  if (texte.find("libxkbcommon-x11") != std::string_view::npos) {
    nom = "libxkbcommon-x11";
  } else if (texte.find("libxkbcommon") != std::string_view::npos) {
    nom = "libxkbcommon";
  } else {
    return std::nullopt;
  }
  std::string m = "Vartel ne peut pas ouvrir sa fenêtre : la bibliothèque ";
  m += nom;
  m += " manque sur ce système.\n";
  m += "Installe-la, puis relance Vartel :\n";
  m += "  Debian, Ubuntu : sudo apt install libxkbcommon-x11-0\n";
  m += "  Fedora : sudo dnf install libxkbcommon-x11\n";
  m += "  Arch : sudo pacman -S libxkbcommon-x11\n";
  return m;
}

// To be called once: a second call would store this handler as its own predecessor.
void installer_crochet_panique() { processus::crochet_precedent() = std::set_terminate(crochet_panique_fenetre); }

}  // namespace vartel::coquille
