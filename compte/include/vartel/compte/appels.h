#pragma once
// The sign-in road's calls to the account service and the records of their answers.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/resultat.h"

namespace vartel::compte {

struct ReponseHttp {
  uint16_t statut = 0;
  std::string corps;
};

// A failed call: no answer (`statut` none, the client's text), or a status of 400 or more.
struct EchecAppel {
  std::optional<uint16_t> statut;
  std::string texte;  // the client's error text, or the answer's body
};

// POST of `corps` (JSON, none when empty) to `url`, with "Bearer {jeton}" when a token is
// given; the limit covers the whole exchange. A status of 400 or more is a failure.
Resultat<ReponseHttp, EchecAppel> poster(const std::string& url, const std::optional<std::string>& jeton,
                                         const std::string& corps, std::chrono::milliseconds limite);

// "service injoignable : {}", or "{contexte} ({status}) : {body}".
std::string texte_erreur_connexion(const EchecAppel& echec, std::string_view contexte);

// A token answer ({token, email}), read by the strict record rules; `nom` names the record
// in the error ("struct {nom}").
struct ReponseJeton {
  std::string token;
  std::optional<std::string> email;
};
Resultat<ReponseJeton> lire_reponse_jeton(std::string_view corps, std::string_view nom);

// The short-code answer {code, url}.
struct ReponseCode {
  std::string code;
  std::string url;
};
Resultat<ReponseCode> lire_reponse_code(std::string_view corps);

// Compact JSON object of one text member.
std::string objet_json(std::string_view cle, std::string_view valeur);

}  // namespace vartel::compte
