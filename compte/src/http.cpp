#include "http.h"

#include "vartel/core/transport.h"

namespace vartel::compte::detail {

Resultat<ReponseHttp> echanger(const RequeteHttp& r) {
  core::HttpRequest requete;
  requete.url = r.url;
  requete.method = r.methode;
  if (r.corps_json) {
    requete.body = *r.corps_json;
    requete.content_type = "application/json";
  }
  requete.action = r.action;
  core::HttpTransport transport(r.jeton, r.limite);
  VARTEL_PRENDRE(auto reponse, transport.send(requete));
  if (!reponse.status) return echec(std::string(core::kTransportEnEchec));
  return ReponseHttp{*reponse.status, std::move(reponse.body)};
}

}  // namespace vartel::compte::detail
