/*
 * Fetches update data over HTTP GET, either into memory up to a cap (`obtenir`) or piece by piece
 * into a callback (`telecharger`). Each call opens its own transport, so calls share only the
 * stored authorities, which do not change after construction. In both, the receive callback stops
 * at a refused status and records it, and the outcome is sorted out once `receive` has returned.
 */
#include "vartel/reseau/http.h"
#include "vartel/maj/client.h"

namespace vartel::maj {

namespace {

std::string texte_statut(uint16_t statut) { return "statut HTTP " + std::to_string(statut); }

// An answer of status 400 or above is refused by its status line alone: its body is never
// read, whatever its length.
bool statut_refuse(uint16_t statut) { return statut >= 400; }

class ClientHttp final : public ClientMaj {
 public:
  explicit ClientHttp(std::string autorites) : autorites_(std::move(autorites)) {}

  Resultat<ReponseMaj> obtenir(const std::string& url, const EnTetes& entetes, std::chrono::milliseconds limite,
                               std::size_t plafond) override {
    HttpRequest r = requete(url);
    r.headers = entetes;
    ReponseMaj reponse;
    std::optional<uint16_t> refuse;
    bool plein = false;
    auto transport = ouvrir(limite);
    auto statut = transport.receive(r, [&](uint16_t code, std::string_view octets) {
      reponse.statut = code;
      if (statut_refuse(code)) {
        refuse = code;
        return false;
      }
      // Bytes past the cap are not read: the body is cut there and judged as it is.
      const std::size_t place = plafond - reponse.corps.size();
      // `place` cannot wrap, as the body never grows past the cap. With a cap of 10 and 6 bytes
      // held, a piece of 7 adds 4 and sets `plein`; a body of exactly 10 does not.
      reponse.corps.append(octets.substr(0, place));
      plein = octets.size() > place;
      return !plein;
    });
    // Looked at before the transport's own result, since stopping from the callback may also show
    // up there as an error.
    if (refuse) return echec(texte_statut(*refuse));
    if (!statut.ok() && !plein) return echec(statut.erreur().texte());
    if (plein) return reponse;
    VARTEL_PRENDRE(reponse.statut, verifier_statut(*statut));
    return reponse;
  }

  // Sets no cap of its own: the pieces go straight to `morceau`, whose answer decides whether the
  // transfer goes on.
  Resultat<uint16_t> telecharger(const std::string& url, std::chrono::milliseconds limite,
                                 const std::function<bool(std::string_view)>& morceau) override {
    std::optional<uint16_t> refuse;
    auto transport = ouvrir(limite);
    auto statut = transport.receive(requete(url), [&](uint16_t code, std::string_view octets) {
      if (statut_refuse(code)) {
        refuse = code;
        return false;
      }
      return morceau(octets);
    });
    if (refuse) return echec(texte_statut(*refuse));
    if (!statut.ok()) return echec(statut.erreur().texte());
    return verifier_statut(*statut);
  }

 private:
  reseau::HttpTransport ouvrir(std::chrono::milliseconds limite) const {
    reseau::HttpTransport transport("", limite);
    if (!autorites_.empty()) transport.faire_confiance(autorites_);
    return transport;
  }
  static HttpRequest requete(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.method = "GET";
    r.service = false;
    return r;
  }
  // Needed besides the callback's test, which sees no status if no piece arrives.
  static Resultat<uint16_t> verifier_statut(std::optional<uint16_t> statut) {
    if (!statut) return echec(std::string("réponse sans statut HTTP"));
    if (statut_refuse(*statut)) return echec(texte_statut(*statut));
    return *statut;
  }

  std::string autorites_;
};

}  // namespace

std::unique_ptr<ClientMaj> client_maj_http(std::string autorites) { return std::make_unique<ClientHttp>(std::move(autorites)); }

}  // namespace vartel::maj
