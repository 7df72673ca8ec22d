#pragma once
// The signed-in state shared by the whole program, and the access token of service calls.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vartel::compte {

struct EtatSession {
  std::optional<std::string> jeton;         // bearer token of the signed-in account
  std::optional<std::string> email;         // its e-mail address
  std::optional<std::string> verificateur;  // PKCE verifier of a pending browser sign-in
  std::optional<std::string> code;          // short sign-in code shown to the user
  std::optional<std::string> adresse;       // page where the short code is confirmed
  std::optional<std::string> erreur;        // last sign-in error
  std::optional<std::chrono::steady_clock::time_point> echeance;  // deadline of the pending sign-in
  bool gardee = false;    // the token is kept by the credential vault
  bool en_cours = false;  // a short-code sign-in runs
};

struct GardeSession {
  std::unique_lock<std::mutex> verrou;
  EtatSession& etat;
};

// Exclusive access to the process-wide session, created empty on first use.
GardeSession verrou_session();

namespace statut {
struct Deconnecte {
  bool operator==(const Deconnecte&) const = default;
};
struct Connecte {
  std::optional<std::string> email;
  bool operator==(const Connecte&) const = default;
};
struct ConnecteNonGarde {
  std::optional<std::string> email;
  bool operator==(const ConnecteNonGarde&) const = default;
};
}  // namespace statut

using StatutSession = std::variant<statut::Deconnecte, statut::Connecte, statut::ConnecteNonGarde>;

StatutSession statut_de(const EtatSession& etat);
// Looks at the session only: an access code from the environment does not sign in.
StatutSession statut_session();

// VARTEL_ACCESS_CODE trimmed when that leaves text, else the session's token, else none.
std::optional<std::string> jeton_acces();

}  // namespace vartel::compte
