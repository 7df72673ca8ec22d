#include "vartel/reseau/http.h"
#include "vartel/maj/client.h"

namespace vartel::maj {

namespace {

struct Arret {};

std::string texte_statut(uint16_t statut) { return "statut HTTP " + std::to_string(statut); }

class ClientHttp final : public ClientMaj {
 public:
  Resultat<ReponseMaj> obtenir(const std::string& url, const EnTetes& entetes, std::chrono::milliseconds limite,
                               std::size_t plafond) override {
    HttpRequest r = requete(url);
    r.headers = entetes;
    ReponseMaj reponse;
    bool plein = false;
    reseau::HttpTransport transport("", limite);
    auto statut = transport.receive(r, [&](std::string_view octets) {
      const std::size_t place = plafond - reponse.corps.size();
      reponse.corps.append(octets.substr(0, place));
      if (octets.size() > place) {
        plein = true;
        throw Arret{};
      }
    });
    if (!statut.ok() && !plein) return echec(statut.erreur());
    if (statut.ok()) {
      VARTEL_PRENDRE(reponse.statut, verifier_statut(*statut));
    } else {
      reponse.statut = 200;
    }
    return reponse;
  }

  Resultat<uint16_t> telecharger(const std::string& url, std::chrono::milliseconds limite,
                                 const std::function<bool(std::string_view)>& morceau) override {
    reseau::HttpTransport transport("", limite);
    auto statut = transport.receive(requete(url), [&](std::string_view octets) {
      if (!morceau(octets)) throw Arret{};
    });
    if (!statut.ok()) return echec(statut.erreur());
    return verifier_statut(*statut);
  }

 private:
  static HttpRequest requete(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.method = "GET";
    r.service = false;
    return r;
  }
  static Resultat<uint16_t> verifier_statut(std::optional<uint16_t> statut) {
    if (!statut) return echec(std::string("réponse sans statut HTTP"));
    if (*statut >= 400) return echec(texte_statut(*statut));
    return *statut;
  }
};

}  // namespace

std::unique_ptr<ClientMaj> client_maj_http() { return std::make_unique<ClientHttp>(); }

}  // namespace vartel::maj
