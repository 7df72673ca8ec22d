/*
 * Makes the account calls that carry a token and turns their failures into sentences for the user.
 * depuis_session gathers the root address and the token, appel sends one request with them, and
 * erreur_de_statut sorts a bad status into an expired session or a refusal. A call without a reply
 * becomes a network error, and texte_erreur_api words each of the three kinds.
 */
#include "vartel/compte/client.h"

#include "http.h"
#include "vartel/compte/services.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/racine.h"
#include "vartel/core/unicode.h"

namespace vartel::compte {

std::optional<ClientCompte> ClientCompte::depuis_session() {
  const ServicesCompte s = services();
  auto jeton = s.jeton_acces();
  // Without a stored token there is no client at all, so a ClientCompte made here holds one.
  if (!jeton) return std::nullopt;
  return ClientCompte{core::sans_suffixe_v1(s.racine_api()), std::move(*jeton)};
}

ErreurApi erreur_de_statut(std::uint16_t statut, std::string_view corps) {
  if (statut == 401) return erreur::SessionExpiree{};
  // The last argument turns exceptions off: a body that is not JSON gives a discarded value, which
  // is not an object and falls through to the generic text with the status.
  const nlohmann::json valeur = nlohmann::json::parse(corps.begin(), corps.end(), nullptr, false);
  if (valeur.is_object()) {
    const auto e = valeur.find("error");
    if (e != valeur.end() && e->is_string()) return erreur::Refus{core::borne_texte(e->get<std::string>())};
    if (e != valeur.end() && e->is_object()) {
      const auto m = e->find("message");
      if (m != e->end() && m->is_string()) return erreur::Refus{core::borne_texte(m->get<std::string>())};
    }
  }
  return erreur::Refus{"le service a refusé (" + std::to_string(statut) + ")"};
}

// Invalid UTF-8 in the body is replaced while it is serialised, so dump() does not throw on it.
Resultat<ReponseCompte, ErreurApi> ClientCompte::appel(std::string_view methode, std::string_view chemin,
                                                       const std::optional<nlohmann::json>& corps) const {
  detail::RequeteHttp r;
  r.methode = std::string(methode);
  r.url = racine + "/" + std::string(chemin);
  r.jeton = jeton;
  r.limite = limite;
  // Objects are sorted maps, so keys go out in ascending byte order.
  if (corps) r.corps_json = corps->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto reponse = detail::echanger(r);
  if (!reponse) return echec(ErreurApi(erreur::Reseau{}));
  // A redirect that was not followed is a refusal too, never a success.
  if (reponse->statut >= 300) return echec(erreur_de_statut(reponse->statut, reponse->corps));
  return ReponseCompte{reponse->statut, std::move(reponse->corps)};
}

std::string texte_erreur_api(const ErreurApi& e) {
  if (std::holds_alternative<erreur::SessionExpiree>(e)) return "Ta session a expiré. Reconnecte-toi.";
  if (std::holds_alternative<erreur::Reseau>(e)) return "Le service ne répond pas. Rien n'a changé, réessaie.";
  const std::string_view rogne = core::rogner(std::get<erreur::Refus>(e).texte);
  // A blank refusal stays empty rather than becoming a lone full stop.
  if (rogne.empty()) return {};
  std::string sortie = core::majuscule_initiale(rogne);
  const bool ponctue = sortie.ends_with(".") || sortie.ends_with("!") || sortie.ends_with("?") ||
                       sortie.ends_with("\u2026");
  if (!ponctue) sortie += ".";
  return sortie;
}

}  // namespace vartel::compte
