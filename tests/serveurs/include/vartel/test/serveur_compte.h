#pragma once
// A stand-in for the account and sign-in service on 127.0.0.1. It speaks the sign-in
// endpoints for real (random tokens, Bearer check, PKCE checked on the exchange and the
// polls, codes usable once, expiry), logs every request and can script failures. Test-only
// hooks (approving a browser sign-in, confirming a short code) are plain methods, never
// endpoints. Other endpoints are added on `serveur()` and find the caller with `titulaire`.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

namespace vartel::test {

struct RequeteCompte {
  std::string methode;
  std::string chemin;  // decoded path
  std::string cible;   // path and query as sent
  std::string autorisation;
  std::string corps;
  bool repondue = false;  // its answer written back, or the connection closed
};

// What a scripted answer does instead of the real one.
struct EchecScripte {
  int statut = 500;
  std::string corps;
  std::chrono::milliseconds delai{0};  // before the answer (or the real one when statut is 0)
  bool coupure = false;                // drop the connection without answering
};

class ServeurCompte {
 public:
  ServeurCompte();
  ~ServeurCompte();
  ServeurCompte(const ServeurCompte&) = delete;
  ServeurCompte& operator=(const ServeurCompte&) = delete;

  bool demarrer();
  void arreter();
  std::string url_base() const;  // "http://127.0.0.1:{port}"

  // --- test hooks ---
  // The user signs in on the page opened at `adresse_page` ("…/auth/start?challenge=…"):
  // the code of its return link, bound to that challenge. None when the address holds no
  // challenge.
  std::optional<std::string> approuver(std::string_view adresse_page, const std::string& email);
  // The invitation of the last approved page, when it carried one.
  std::optional<std::string> derniere_invitation() const;
  // The user confirms a short code on the site; false for an unknown code.
  bool confirmer_code(std::string_view code, const std::string& email);
  // Every code (browser and short) issued so far is past its expiry.
  void expirer_codes();
  // The code of the next "auth/code" answer (random by default).
  void imposer_code_court(std::string code);
  // A token issued for `email`, as after a sign-in.
  std::string emettre_jeton(const std::string& email);
  bool jeton_valide(std::string_view jeton) const;

  // The next `fois` requests whose decoded path is `chemin` get `echec`.
  void scripter(const std::string& chemin, EchecScripte echec, int fois = 1);
  std::vector<RequeteCompte> requetes() const;
  std::size_t nombre_requetes(std::string_view chemin) const;
  bool attendre_requetes(std::string_view chemin, std::size_t n, std::chrono::milliseconds delai) const;
  // The same for requests whose answer has gone back.
  bool attendre_reponses(std::string_view chemin, std::size_t n, std::chrono::milliseconds delai) const;

  // --- for further endpoints ---
  httplib::Server& serveur();
  // The e-mail of a valid "Bearer" token of the request, none otherwise (answer 401 then).
  std::optional<std::string> titulaire(const httplib::Request& requete) const;
  // JSON error body {"error": texte}.
  static std::string corps_erreur(std::string_view texte);

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// base64url(SHA-256(verifier)), as the service checks it.
std::string defi_pkce(std::string_view verificateur);

}  // namespace vartel::test
