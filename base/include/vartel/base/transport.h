#pragma once
// What an HTTP exchange is to the code that asks for one: the request descriptor, the reply
// records and the Transport interface (its libcurl implementation lives in reseau/), and the
// program version every request carries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartel/resultat.h"

namespace vartel {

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
  // The lines of an answer whose status is not 200, as text; those of a 200 answer went to the
  // callback.
  std::vector<std::string> lines;
};

using LineCallback = std::function<void(const std::string&)>;

// A failure of the transport: its kind, which callers branch on (an answer past a cap is the
// answer's fault, anything else the exchange's), and its French text, which they show.
struct TransportError {
  enum class Kind : uint8_t { Other = 0, LineTooLong = 1, ReplyTooLong = 2 };
  Kind kind = Kind::Other;
  std::string message;
  // What the exchange ran into, when the client can tell ("délai dépassé", "certificat du
  // serveur refusé"...): the language service shows its fixed texts alone, other callers say
  // the cause with them.
  std::string cause;

  // "{message} : {cause}", or the message alone without a cause.
  std::string texte() const { return cause.empty() ? message : message + " : " + cause; }
};

template <class T>
using TransportResult = Resultat<T, TransportError>;

// A reply with any HTTP status is a success.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportResult<HttpReply> send(const HttpRequest& requete) = 0;
  // Calls `ligne` once per line of a 200 answer's body, in order, as soon as the line is
  // complete, with its bytes as received; the lines of any other status come back in the
  // reply instead, as text (ill-formed UTF-8 replaced by U+FFFD).
  virtual TransportResult<LinesReply> send_lines(const HttpRequest& requete, const LineCallback& ligne) = 0;
};

// Failure texts of a transport.
inline constexpr std::string_view kMethodeInvalide = "méthode HTTP invalide";
inline constexpr std::string_view kRequeteInvalide = "requête HTTP invalide";
inline constexpr std::string_view kTransportEnEchec = "transport HTTP en échec";
inline constexpr std::string_view kLectureInterrompue = "lecture du corps HTTP interrompue";
inline constexpr std::string_view kFluxInterrompu = "flux HTTP interrompu";
inline constexpr std::string_view kLigneTropLongue = "ligne HTTP trop longue";
inline constexpr std::string_view kReponseTropLongue = "réponse HTTP trop longue";

// Caps of every answer: one line of a streamed answer, and a whole answer. The text of an
// answer of status 400 or above is cut at kCorpsErreurMax: the answer stays that error,
// whatever its length.
inline constexpr std::size_t kLigneMax = std::size_t{1} << 20;
inline constexpr std::size_t kCorpsMax = std::size_t{16} << 20;
inline constexpr std::size_t kCorpsErreurMax = std::size_t{64} << 10;

// The program version of this build ("0.11.1"), which every request carries.
std::string app_version();

}  // namespace vartel
