#include "vartel/test/serveur_flux.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

namespace vartel::test {

struct ServeurFlux::Etat {
  httplib::Server serveur;
  std::thread fil;
  int port = 0;
  mutable std::mutex verrou;
  std::map<std::string, ReponseFlux> reponses;
  std::vector<RequeteFlux> requetes;
};

ServeurFlux::ServeurFlux() : etat_(std::make_unique<Etat>()) {
  auto* e = etat_.get();
  e->serveur.Get(".*", [e](const httplib::Request& req, httplib::Response& res) {
    ReponseFlux r;
    {
      std::lock_guard garde(e->verrou);
      RequeteFlux recue{req.path, {}};
      for (const auto& [nom, valeur] : req.headers) {
        std::string n = nom;
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        recue.entetes[n] = valeur;
      }
      e->requetes.push_back(std::move(recue));
      const auto it = e->reponses.find(req.path);
      if (it == e->reponses.end()) r.statut = 404;
      else r = it->second;
    }
    if (r.pause.count() > 0) std::this_thread::sleep_for(r.pause);
    res.status = r.statut;
    if (!r.location.empty()) res.set_header("Location", r.location);
    if (r.statut != 204) res.set_content(r.corps, r.type);
  });
  e->port = e->serveur.bind_to_any_port("127.0.0.1");
  e->fil = std::thread([e] { e->serveur.listen_after_bind(); });
  while (!e->serveur.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServeurFlux::~ServeurFlux() {
  etat_->serveur.stop();
  if (etat_->fil.joinable()) etat_->fil.join();
}

int ServeurFlux::port() const { return etat_->port; }

std::string ServeurFlux::url_base() const { return "http://127.0.0.1:" + std::to_string(etat_->port); }

void ServeurFlux::servir(const std::string& chemin, ReponseFlux reponse) {
  std::lock_guard garde(etat_->verrou);
  etat_->reponses[chemin] = std::move(reponse);
}

std::vector<RequeteFlux> ServeurFlux::requetes() const {
  std::lock_guard garde(etat_->verrou);
  return etat_->requetes;
}

}  // namespace vartel::test
