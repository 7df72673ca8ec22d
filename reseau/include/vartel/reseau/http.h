#pragma once
// The program's HTTP client on libcurl: only https, or http to a loopback address, is ever
// contacted; header values are checked; redirects go to https only, at most five.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/base/transport.h"

namespace vartel::reseau {

using vartel::HttpReply;
using vartel::HttpRequest;
using vartel::LineCallback;
using vartel::LinesReply;
using vartel::Transport;
using vartel::TransportError;
using vartel::TransportResult;

// A redirect that is not followed is a failure.
class HttpTransport final : public Transport {
 public:
  static constexpr std::chrono::milliseconds kLimite{60'000};

  // `limite` covers the whole exchange up to the end of the body; `corps_max` caps a whole
  // answer (a download may allow its announced size).
  explicit HttpTransport(std::string token, std::chrono::milliseconds limite = kLimite,
                         std::size_t corps_max = kCorpsMax);

  TransportResult<HttpReply> send(const HttpRequest& requete) override;
  TransportResult<LinesReply> send_lines(const HttpRequest& requete, const LineCallback& ligne) override;
  // Gets the answer's status line and a piece of its body; false stops the exchange.
  using Morceau = std::function<bool(uint16_t statut, std::string_view octets)>;
  // Hands the body to `morceau` piece by piece as it arrives, with the status it came under,
  // uncapped: the caller caps it (a download at its announced size). A stop asked by
  // `morceau` makes the exchange fail.
  TransportResult<std::optional<uint16_t>> receive(const HttpRequest& requete, const Morceau& morceau);

  // Trusts only the certificates of this PEM file instead of the system's (tests).
  void faire_confiance(std::string fichier_pem) { autorites_ = std::move(fichier_pem); }

  // The status line of the last answer `send` saw, also when that answer made it fail (a
  // redirect that was not followed); none when no status line came.
  std::optional<uint16_t> dernier_statut() const { return dernier_statut_; }

 private:
  std::string token_;
  std::chrono::milliseconds limite_;
  std::optional<uint16_t> dernier_statut_;
  std::size_t corps_max_;
  std::string autorites_;
};

using vartel::kCorpsErreurMax;
using vartel::kCorpsMax;
using vartel::kFluxInterrompu;
using vartel::kLectureInterrompue;
using vartel::kLigneMax;
using vartel::kLigneTropLongue;
using vartel::kMethodeInvalide;
using vartel::kReponseTropLongue;
using vartel::kRequeteInvalide;
using vartel::kTransportEnEchec;

// True for https addresses and for http addresses whose host is a loopback address.
bool allowed_url(std::string_view url);
// True when the text may travel as a header value (no control character but tab).
bool valid_header_value(std::string_view valeur);
bool valid_method(std::string_view methode);

}  // namespace vartel::reseau
