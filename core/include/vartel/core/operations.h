#pragma once
// The language service as the program sees it: one entry point per operation, each posting a
// request through a Transport and reading the chat-completion answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/core/flux_correction.h"
#include "vartel/core/requete.h"
#include "vartel/core/transport.h"
#include "vartel/resultat.h"

namespace vartel::core {

struct ApiClient {
  std::string base_url;  // the versioned root; requests go to base_url + "/geste"
  Transport& transport;

  // base_url starts as the built-in root followed by "/v1".
  explicit ApiClient(Transport& transport_);
};

// The POST of `requete` to the client's base_url followed by "/geste".
inline HttpRequest build_http_request(const ApiClient& client, const GestureRequest& requete) {
  return build_http_request(client.base_url, requete);
}

struct ApiError {
  enum class Kind : uint8_t { Unavailable = 0, InvalidReply = 1, Decoding = 2 };
  Kind kind = Kind::Unavailable;
  std::string message;
  // The HTTP status of a refused answer; none when no answer came or it was a 200.
  std::optional<uint16_t> statut = std::nullopt;

  // "Moteur indisponible : {}", "Réponse invalide : {}" or "Décodage impossible : {}".
  std::string fmt() const;
  bool operator==(const ApiError&) const = default;
};

template <class T>
using ApiResult = Resultat<T, ApiError>;

struct ConjugationTense {
  std::string tense;
  std::vector<std::string> forms;
  bool operator==(const ConjugationTense&) const = default;
};

struct ConjugationTable {
  std::string infinitive;
  std::vector<ConjugationTense> table;
  bool operator==(const ConjugationTable&) const = default;
};

using ChunkCallback = std::function<void(const std::string&)>;
using EventCallback = std::function<void(const StreamEvent&)>;

// Entry points. `anglais` puts "en" into "langue", else "fr". Every piece or event is passed to
// the callback as it arrives; the returned list repeats them.
ApiResult<std::vector<StreamEvent>> correct_stream(ApiClient& client, std::string_view texte, bool anglais,
                                                   const std::vector<std::string>& dictionnaire,
                                                   const EventCallback& evenement);
ApiResult<std::vector<std::string>> ask_stream(ApiClient& client, std::string_view question, bool anglais,
                                               const std::vector<HistoryItem>& historique,
                                               const ChunkCallback& morceau);
ApiResult<std::vector<std::string>> translate_stream(ApiClient& client, std::string_view texte,
                                                     std::optional<Lang> source, Lang cible,
                                                     const std::vector<std::string>& dictionnaire,
                                                     const ChunkCallback& morceau);
ApiResult<std::vector<std::string>> rephrase_stream(ApiClient& client, std::string_view texte, Tone ton,
                                                    Channel canal, const std::vector<std::string>& exemples,
                                                    std::string_view consigne,
                                                    const std::vector<std::string>& dictionnaire,
                                                    const ChunkCallback& morceau);
ApiResult<std::vector<std::string>> image_text_stream(ApiClient& client, std::string_view texte, bool anglais,
                                                      const ChunkCallback& morceau);
ApiResult<ConjugationTable> conjugate(ApiClient& client, std::string_view question, bool anglais);

// Lower operations.
ApiResult<std::vector<std::string>> post_streaming(ApiClient& client, const GestureRequest& requete,
                                                   const ChunkCallback& morceau);
ApiResult<std::string> post_whole(ApiClient& client, const GestureRequest& requete);

// What post_streaming keeps of a streamed answer: its pieces, whether it held any payload
// line and its end marker, and whether a payload line could not be read (the answer then has
// a hole: nothing after it is passed on, and the answer fails as a broken stream).
struct SseLines {
  std::vector<std::string> pieces;
  bool payload_seen = false;
  bool done_seen = false;
  bool damaged = false;
};

// The line callback of post_streaming: passes on the delta content of a payload line, if any.
// Lines come as received (bytes).
void sse_line_handler(const std::string& ligne, SseLines& lignes, const ChunkCallback& morceau);

// The piece of the answer one streamed payload carries under "choices"[0]."delta"."content":
// nothing when the line carries none (a role, an end reason, usage, a null content); an error
// when the line cannot be read whole (not one JSON value, ill-formed UTF-8, a NUL byte, a
// content that is not text, a part of the path that is not what the form says).
Resultat<std::optional<std::string>> chat_delta_content(std::string_view payload);
// "choices"[0]."message"."content" of a whole answer.
ApiResult<std::string> chat_message_content(std::string_view corps);
// A conjugation table as the content of a whole answer gives it (objects or arrays of fields).
Resultat<ConjugationTable> parse_conjugation_table(std::string_view contenu);

}  // namespace vartel::core
