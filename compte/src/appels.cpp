/*
 * Carries the sign-in calls: poster sends a body and sorts the outcome, and the two readers turn
 * the JSON answer into typed records. A failure holds a status only when the service answered with
 * 400 or more, and texte_erreur_connexion words its message on that difference. Both readers go
 * through deux_textes, so missing, null and mistyped fields are treated alike.
 */
#include "vartel/compte/appels.h"

#include <nlohmann/json.hpp>

#include "vartel/core/json_strict.h"
#include "vartel/core/unicode.h"
#include "vartel/reseau/http.h"

namespace vartel::compte {

namespace {

using nlohmann::json;

// Two text fields by the record rules: an object (unknown keys skipped) or an array of the
// values in field order; the first is required, the second may be absent or null unless
// `second_requis`.
Resultat<std::pair<std::string, std::optional<std::string>>> deux_textes(std::string_view corps, std::string_view nom,
                                                                          const char* premier, const char* second,
                                                                          bool second_requis) {
  const std::string contexte = "struct " + std::string(nom);
  auto lu = core::lire_json_strict(corps);
  if (!lu.ok()) return echec(contexte + " : " + lu.erreur());
  const json& v = *lu;
  // These point into the parsed value, and null means the field was not found. An empty array
  // leaves both null and so fails as a missing first field.
  const json* a = nullptr;
  const json* b = nullptr;
  if (v.is_object()) {
    if (auto i = v.find(premier); i != v.end()) a = &*i;
    if (auto i = v.find(second); i != v.end()) b = &*i;
  } else if (v.is_array()) {
    // Unlike extra keys in an object, extra array values are an error: ["t"] and ["t", null] both
    // read as a first field alone, while three values are refused.
    if (v.size() > 2) return echec(contexte + " : trop de valeurs");
    if (v.size() > 0) a = &v[0];
    if (v.size() > 1) b = &v[1];
  } else {
    return echec(contexte + " : ni objet ni tableau");
  }
  if (a == nullptr || a->is_null()) return echec(contexte + " : champ " + premier + " manquant");
  if (!a->is_string()) return echec(contexte + " : champ " + premier + " qui n'est pas un texte");
  std::optional<std::string> deuxieme;
  if (b != nullptr && !b->is_null()) {
    if (!b->is_string()) return echec(contexte + " : champ " + second + " qui n'est pas un texte");
    deuxieme = b->get<std::string>();
  } else if (second_requis) {
    return echec(contexte + " : champ " + second + " manquant");
  }
  return std::pair{a->get<std::string>(), deuxieme};
}

}  // namespace

Resultat<ReponseHttp, EchecAppel> poster(const std::string& url, const std::optional<std::string>& jeton,
                                         const std::string& corps, std::chrono::milliseconds limite) {
  reseau::HttpTransport transport(jeton.value_or(""), limite);
  HttpRequest requete;
  requete.url = url;
  requete.method = "POST";
  requete.body = corps;
  if (!corps.empty()) requete.content_type = "application/json";
  auto reponse = transport.send(requete);
  // No status here: the request got no usable answer, so the transport's own text is kept.
  if (!reponse.ok()) return echec(EchecAppel{std::nullopt, reponse.erreur().texte()});
  if (!reponse->status) return echec(EchecAppel{std::nullopt, "réponse sans statut HTTP"});
  // Statuses under 400 pass as answers, 3xx included; the short-code poll relies on this to see
  // 202 and on the kept status to recognise 410.
  if (*reponse->status >= 400) return echec(EchecAppel{reponse->status, reponse->body});
  return ReponseHttp{*reponse->status, std::move(reponse->body)};
}

std::string texte_erreur_connexion(const EchecAppel& e, std::string_view contexte) {
  if (!e.statut) return "service injoignable : " + core::borne_texte(e.texte);
  return std::string(contexte) + " (" + std::to_string(*e.statut) + ") : " + core::borne_texte(e.texte);
}

Resultat<ReponseJeton> lire_reponse_jeton(std::string_view corps, std::string_view nom) {
  VARTEL_PRENDRE(auto champs, deux_textes(corps, nom, "token", "email", false));
  return ReponseJeton{std::move(champs.first), std::move(champs.second)};
}

Resultat<ReponseCode> lire_reponse_code(std::string_view corps) {
  VARTEL_PRENDRE(auto champs, deux_textes(corps, "ReponseCode", "code", "url", true));
  // The second field is required here, so the empty fallback is never taken.
  return ReponseCode{std::move(champs.first), champs.second.value_or(std::string())};
}

// Building through the JSON library escapes quotes and backslashes in the value; dump() throws if
// the text is not valid UTF-8.
std::string objet_json(std::string_view cle, std::string_view valeur) {
  return json{{std::string(cle), std::string(valeur)}}.dump();
}

}  // namespace vartel::compte
