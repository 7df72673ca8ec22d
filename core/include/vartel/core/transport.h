#pragma once
// The language service's side of an HTTP exchange: the "X-Vartel-Mode" of an operation, the
// request of a gesture and the per-request action identifier. The exchange itself goes
// through a Transport (vartel/base/transport.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "vartel/base/transport.h"
#include "vartel/core/requete.h"

namespace vartel::core {

using vartel::app_version;
using vartel::HttpReply;
using vartel::HttpRequest;
using vartel::LineCallback;
using vartel::LinesReply;
using vartel::Transport;
using vartel::TransportError;
using vartel::TransportResult;

// The "X-Vartel-Mode" text of an operation.
std::string_view op_mode(Op op);

// The POST of `requete` to `base_url` followed by "/geste", with a fresh action identifier.
HttpRequest build_http_request(std::string_view base_url, const GestureRequest& requete);

// A random version-4 UUID, lowercase, 8-4-4-4-12.
std::string new_action_id();
uint64_t random_u64(uint64_t sel);

}  // namespace vartel::core
