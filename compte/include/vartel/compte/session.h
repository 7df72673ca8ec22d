#pragma once
// The signed-in state shared by the whole program, the access token of service calls, and
// the session's life: start-up load from the vault, opening, closing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "vartel/resultat.h"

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
  bool coffre_en_attente = false;  // the vault has not answered yet for this token
  bool en_cours = false;  // a short-code sign-in runs
  // Number of the short-code run that owns `en_cours`, `code` and `adresse`: a run that no
  // longer holds it has been cancelled, even when a newer run set `en_cours` again.
  uint64_t course = 0;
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

// True from the sign-in until the vault has answered for its token: the session then reads
// "not kept" only because the answer is not in yet, and nothing should say so.
bool coffre_en_attente();

// VARTEL_ACCESS_CODE trimmed when that leaves text, else the session's token, else none.
std::optional<std::string> jeton_acces();

// The pending sign-in, read under the lock.
bool connexion_en_cours();
std::optional<std::string> code_court();
std::optional<std::string> adresse_connexion();
std::optional<std::string> erreur_connexion();
// Drops a pending sign-in of either kind (and its error); the session itself stays.
void annuler_connexion();

// The data folder the session files live in, given by the start-up load; none before it or
// when it could not be found.
std::optional<std::filesystem::path> dossier_session();

// Start-up: fills the session from the vault and "compte.json" of `dossier` (none: the data
// folder is unknown and nothing is loaded).
void charger_session(const std::optional<std::filesystem::path>& dossier);

// Stores a new session after a completed sign-in and keeps its token in the vault when
// there is one; fails only without a data folder, before anything changed.
Resultat<void> ouvrir_session(const std::string& jeton, const std::optional<std::string>& email);
// The same, only while `encore` (asked under the session lock, as the token is set) holds;
// when it no longer does, nothing changes and the result is "connexion annulée".
Resultat<void> ouvrir_session_si(const std::string& jeton, const std::optional<std::string>& email,
                                 const std::function<bool(const EtatSession&)>& encore);

// Signs out: revokes the token on a thread of its own, deletes the vault entry and
// "compte.json", clears the session. Never fails; each step reports its own error.
void fermer_session();

// "compte.json" of `dossier`: written with the e-mail, deleted without one.
Resultat<void> ecrire_compte_disque(const std::filesystem::path& dossier, const std::optional<std::string>& email);
// Its e-mail when the file reads as one object whose "email" is a non-blank text. A file
// that is there but is not such an object (a link, a FIFO, too large, not JSON) is set aside.
std::optional<std::string> lire_compte_disque(const std::filesystem::path& dossier);

// Body of the sign-out thread: POST "{root}/auth/logout" with the token.
void revoquer_jeton(const std::string& racine, const std::string& jeton);

}  // namespace vartel::compte
