#pragma once
// The HTTP calls of the updater: the feed's GET and the artefact's download in pieces.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartel/resultat.h"

namespace vartel::maj {

using EnTetes = std::vector<std::pair<std::string, std::string>>;

struct ReponseMaj {
  uint16_t statut = 0;
  std::string corps;  // at most the cap asked for
};

class ClientMaj {
 public:
  virtual ~ClientMaj() = default;
  // A GET; a transport failure and a 4xx or 5xx answer are errors, whatever the answer's
  // length. Bytes past `plafond` are not read: the body is cut there.
  virtual Resultat<ReponseMaj> obtenir(const std::string& url, const EnTetes& entetes, std::chrono::milliseconds limite,
                                       std::size_t plafond) = 0;
  // A GET whose body goes to `morceau` as it arrives; `morceau` answering false stops the
  // exchange, which then fails.
  virtual Resultat<uint16_t> telecharger(const std::string& url, std::chrono::milliseconds limite,
                                         const std::function<bool(std::string_view)>& morceau) = 0;
};

// Over the program's HTTP client: https only (http to loopback), redirects to https only.
// `autorites`, when not empty, is a PEM file of the only certificates trusted (tests).
std::unique_ptr<ClientMaj> client_maj_http(std::string autorites = {});

}  // namespace vartel::maj
