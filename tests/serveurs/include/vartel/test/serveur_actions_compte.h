#pragma once
// A stand-in for the account and progress endpoints on 127.0.0.1: seeded accounts (by bearer
// token) with their devices and mastery figure, the account actions applied for real, and
// scripted answers per path that come before the simulated ones.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vartel/test/serveur_langue.h"

namespace vartel::test {

struct CompteSeme {
  std::string jeton;
  nlohmann::json compte;     // {"nom", "email", "emailVerifie", "motDePasse", "connexions"}
  nlohmann::json appareils = nlohmann::json::array();
  nlohmann::json maitrise;   // {"regles", "maitrisees", "part"}
  std::string mot_de_passe;  // the current password, when `motDePasse`
};

// A seeded account: "Camille", camille@exemple.fr, verified, a password "ancien-secret",
// linked to Google, two devices (this app on Linux and a browser).
CompteSeme compte_exemple(std::string jeton = "jeton-camille");

class ServeurActionsCompte {
 public:
  ServeurActionsCompte();
  // Stops serving before the accounts go: a request still in flight would read them freed.
  ~ServeurActionsCompte();
  ServeurActionsCompte(const ServeurActionsCompte&) = delete;
  ServeurActionsCompte& operator=(const ServeurActionsCompte&) = delete;
  bool demarrer();
  std::string url_base() const;

  void semer(CompteSeme compte);
  // The next answer to `chemin` (for example "/v1/compte"), in the order queued.
  void programmer(std::string chemin, Reponse reponse);

  std::vector<RequeteRecue> requetes() const;
  std::vector<RequeteRecue> requetes_vers(std::string_view chemin) const;
  bool attendre_requetes(std::size_t n, std::chrono::milliseconds delai) const;
  // The account as the service keeps it now; null once deleted.
  nlohmann::json compte(const std::string& jeton) const;
  nlohmann::json appareils(const std::string& jeton) const;

 private:
  Reponse repondre(const RequeteRecue& requete);
  Reponse simuler(const RequeteRecue& requete, CompteSeme& compte);

  ServeurLangue http_;
  mutable std::mutex verrou_;
  std::map<std::string, CompteSeme> comptes_;
  std::map<std::string, std::vector<Reponse>> scripts_;
};

Reponse reponse_json(int statut, const nlohmann::json& corps);

}  // namespace vartel::test
