#pragma once
// A service on 127.0.0.1 that answers every request with 500 and counts them: where the
// preview must never call.
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "vartel/test/boucle_locale.h"

class ServiceCompteur {
 public:
  ServiceCompteur() {
    serveur_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& r) {
      ++requetes_;
      r.status = 500;
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = vartel::test::servir_en_local(serveur_, fil_);
  }
  ~ServiceCompteur() { arreter(); }
  bool pret() const { return port_ > 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Requests received so far; the server stops first.
  int arreter() {
    if (fil_.joinable()) {
      serveur_.stop();
      fil_.join();
    }
    return requetes_.load();
  }

 private:
  httplib::Server serveur_;
  std::thread fil_;
  std::atomic<int> requetes_{0};
  int port_ = 0;
};
