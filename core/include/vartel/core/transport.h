#pragma once
// HTTP transport of the language service: the request descriptor, the Transport interface and
// its libcurl implementation, the program version and the per-request action identifier.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartel/core/requete.h"
#include "vartel/resultat.h"

namespace vartel::core {

struct HttpRequest {
  std::string url;
  std::string method = "POST";
  std::string body;
  std::optional<std::string> content_type;
  std::optional<std::string> mode;
  std::optional<std::string> action;
  // Further headers of this request alone.
  std::vector<std::pair<std::string, std::string>> headers;
  // False for calls that are not the service's (release feed, downloads): no Authorization
  // and no program headers are added.
  bool service = true;
};

struct HttpReply {
  std::optional<uint16_t> status;  // absent: the reply did not come from HTTP
  std::string body;
};

struct LinesReply {
  std::optional<uint16_t> status;
  std::vector<std::string> lines;
};

using LineCallback = std::function<void(const std::string&)>;

// Failures are French texts; a reply with any HTTP status is a success.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Resultat<HttpReply> send(const HttpRequest& requete) = 0;
  // Calls `ligne` once per line of the body, in order, as soon as the line is complete.
  virtual Resultat<LinesReply> send_lines(const HttpRequest& requete, const LineCallback& ligne) = 0;
};

// Only https, or http to a loopback address, is ever contacted; redirects go to https only,
// at most five, and a redirect that is not followed is a failure.
class HttpTransport final : public Transport {
 public:
  static constexpr std::chrono::milliseconds kLimite{60'000};

  // `limite` covers the whole exchange up to the end of the body.
  explicit HttpTransport(std::string token, std::chrono::milliseconds limite = kLimite);

  Resultat<HttpReply> send(const HttpRequest& requete) override;
  Resultat<LinesReply> send_lines(const HttpRequest& requete, const LineCallback& ligne) override;
  // Hands the body to `morceau` piece by piece as it arrives; an exception thrown by `morceau`
  // stops the exchange, which then fails.
  Resultat<std::optional<uint16_t>> receive(const HttpRequest& requete,
                                            const std::function<void(std::string_view)>& morceau);

 private:
  std::string token_;
  std::chrono::milliseconds limite_;
};

// Failure texts of the transport.
inline constexpr std::string_view kMethodeInvalide = "méthode HTTP invalide";
inline constexpr std::string_view kRequeteInvalide = "requête HTTP invalide";
inline constexpr std::string_view kTransportEnEchec = "transport HTTP en échec";
inline constexpr std::string_view kLectureInterrompue = "lecture du corps HTTP interrompue";
inline constexpr std::string_view kFluxInterrompu = "flux HTTP interrompu";

// The "X-Vartel-Mode" text of an operation.
std::string_view op_mode(Op op);

// The POST of `requete` to `base_url` followed by "/geste", with a fresh action identifier.
HttpRequest build_http_request(std::string_view base_url, const GestureRequest& requete);

// True for https addresses and for http addresses whose host is a loopback address.
bool allowed_url(std::string_view url);
// True when the text may travel as a header value (no control character but tab).
bool valid_header_value(std::string_view valeur);
bool valid_method(std::string_view methode);

// Initialises libcurl once per process; safe from any thread.
void init_curl_once();

// The version of this build ("0.11.1"), which start-up gives to set_app_version.
std::string_view version_programme();

// Set-once program version; "0.1.0" when it was read before being set.
void set_app_version(std::string_view version);
std::string app_version();

// A random version-4 UUID, lowercase, 8-4-4-4-12.
std::string new_action_id();
uint64_t random_u64(uint64_t sel);

}  // namespace vartel::core
