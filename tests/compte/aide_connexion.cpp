// The sign-in module run as a program of its own, for the tests over real processes:
//   connecter    loads the session, starts a browser sign-in and the watcher of returns, and
//                prints the status once signed in
//   statut       loads the session and prints the status
//   deconnecter  loads the session, signs out and prints "deconnecte"
// Status lines: "Deconnecte", or "Connecte|ConnecteNonGarde {email} {token}". The program
// then waits for its input to close, so detached threads can finish their work.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "donnees/donnees.h"
#include "vartel/base/fils.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/session.h"
#include "vartel/plateforme/processus.h"

namespace {

using namespace vartel::compte;

std::string ligne_statut() {
  auto statut = statut_session();
  if (std::holds_alternative<statut::Deconnecte>(statut)) return "Deconnecte";
  const bool garde = std::holds_alternative<statut::Connecte>(statut);
  auto email = garde ? std::get<statut::Connecte>(statut).email : std::get<statut::ConnecteNonGarde>(statut).email;
  return std::string(garde ? "Connecte " : "ConnecteNonGarde ") + email.value_or("-") + " " + jeton_acces().value_or("-");
}

int finir(const std::string& ligne) {
  std::cout << ligne << std::endl;
  std::string reste;
  while (std::getline(std::cin, reste)) {
  }
  vartel::plateforme::terminer_processus(0);
}

}  // namespace

int main(int argc, char** argv) {
  vartel::plateforme::ignorer_sigpipe();
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  auto dossier = vartel::coquille::dossier_donnees();
  if (!dossier.ok() || !vartel::coquille::creer_dossier_donnees(*dossier).ok()) return 3;
  charger_session(*dossier);
  if (mode == "statut") return finir(ligne_statut());
  if (mode == "deconnecter") {
    fermer_session();
    return finir("deconnecte");
  }
  if (mode != "connecter") return 2;
  poser_schema(true);
  vartel::lancer_fil("surveillance de lien-entrant", surveiller_lien_entrant);
  commencer_connexion(kMethodeEmail, std::nullopt);
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Signed in once the vault has answered for the token, kept or not: before that the status
  // reads "not kept" only because storing it is under way.
  for (;;) {
    {
      auto s = verrou_session();
      if (s.etat.jeton && !s.etat.coffre_en_attente) break;
    }
    if (std::chrono::steady_clock::now() > fin) return finir("delai depasse");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return finir(ligne_statut());
}
