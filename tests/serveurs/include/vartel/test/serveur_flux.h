#pragma once
// A stand-in release feed on 127.0.0.1: each path answers what the test set for it (the
// feed document, the artefact, 204, a redirect, any status, a stall), and every request's
// headers are kept.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vartel::test {

struct ReponseFlux {
  int statut = 200;
  std::string corps;
  std::string type = "application/octet-stream";
  std::string location;  // sent as Location when not empty
  std::chrono::milliseconds pause{0};  // before anything is sent
};

inline ReponseFlux reponse_flux(int statut, std::string corps = {}, std::string location = {},
                                std::chrono::milliseconds pause = {}) {
  ReponseFlux r;
  r.statut = statut, r.corps = std::move(corps), r.location = std::move(location), r.pause = pause;
  return r;
}

struct RequeteFlux {
  std::string chemin;
  std::map<std::string, std::string> entetes;  // names in lower case
};

// A self-signed certificate and its key for 127.0.0.1, written into `dossier` by openssl.
struct CertificatEssai {
  explicit CertificatEssai(const std::filesystem::path& dossier);
  std::string certificat, cle;  // PEM files
  bool pret = false;
};

class ServeurFlux {
 public:
  // Binds a free port and serves on a thread of its own: over https with `certificat`,
  // plain http without.
  explicit ServeurFlux(const CertificatEssai* certificat = nullptr);
  ~ServeurFlux();
  ServeurFlux(const ServeurFlux&) = delete;
  ServeurFlux& operator=(const ServeurFlux&) = delete;

  int port() const;
  // "http://127.0.0.1:{port}", or https
  std::string url_base() const;
  // Unknown paths answer 404.
  void servir(const std::string& chemin, ReponseFlux reponse);
  std::vector<RequeteFlux> requetes() const;

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

}  // namespace vartel::test
