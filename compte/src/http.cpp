#include "http.h"

#include "vartel/reseau/http.h"

namespace vartel::compte::detail {

Resultat<ReponseHttp> echanger(const RequeteHttp& r) {
  HttpRequest requete;
  requete.url = r.url;
  requete.method = r.methode;
  if (r.corps_json) {
    requete.body = *r.corps_json;
    requete.content_type = "application/json";
  }
  requete.action = r.action;
  reseau::HttpTransport transport(r.jeton, r.limite);
  auto reponse = transport.send(requete);
  // The client refuses to follow a redirect to plain http or past five: that answer's status
  // is what the caller reports.
  const auto vu = transport.dernier_statut();
  if (!reponse && vu && *vu >= 300 && *vu < 400) return ReponseHttp{*vu, {}};
  if (!reponse) return echec(reponse.erreur().texte());
  if (!reponse->status) return echec(std::string(reseau::kTransportEnEchec));
  return ReponseHttp{*reponse->status, std::move(reponse->body)};
}

}  // namespace vartel::compte::detail
