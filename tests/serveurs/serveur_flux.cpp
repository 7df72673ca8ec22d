#include "vartel/test/serveur_flux.h"

#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>
#include <mutex>
#include <thread>

extern char** environ;

namespace vartel::test {

struct ServeurFlux::Etat {
  // serveur refers into possede, so possede has to stay declared before it: members are
  // initialised in declaration order.
  explicit Etat(std::unique_ptr<httplib::Server> p) : possede(std::move(p)), serveur(*possede) {}
  std::unique_ptr<httplib::Server> possede;
  httplib::Server& serveur;
  bool tls = false;
  std::thread fil;
  int port = 0;
  mutable std::mutex verrou;
  std::map<std::string, ReponseFlux> reponses;
  std::vector<RequeteFlux> requetes;
};

namespace {

std::unique_ptr<httplib::Server> creer_serveur(const CertificatEssai* certificat) {
  if (!certificat) return std::make_unique<httplib::Server>();
  return std::make_unique<httplib::SSLServer>(certificat->certificat.c_str(), certificat->cle.c_str());
}

}  // namespace

CertificatEssai::CertificatEssai(const std::filesystem::path& dossier)
    : certificat((dossier / "certificat.pem").string()), cle((dossier / "cle.pem").string()) {
  // A certificate for 127.0.0.1 alone, made for this run: nothing but the test trusts it.
  std::vector<std::string> arguments = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", cle,
                                        "-out", certificat};
  // argv points into the strings of arguments, which must stay unchanged until the spawn; the null
  // entry ends the list.
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int etat = 0;
  // The order matters: etat is read only after waitpid has filled it, and pret is true only for a
  // normal exit with code 0.
  pret = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) == 0 && waitpid(pid, &etat, 0) == pid &&
         WIFEXITED(etat) && WEXITSTATUS(etat) == 0;
  posix_spawn_file_actions_destroy(&actions);
}

ServeurFlux::ServeurFlux(const CertificatEssai* certificat) {
  etat_ = std::make_unique<Etat>(creer_serveur(certificat));
  etat_->tls = certificat != nullptr;
  // The handler and the thread keep this raw pointer. It stays valid because Etat lives on the
  // heap and the destructor joins the thread before releasing it.
  auto* e = etat_.get();
  e->serveur.Get(".*", [e](const httplib::Request& req, httplib::Response& res) {
    ReponseFlux r;
    {
      // The lock ends with this block, before the pause, so a slow reply doesn't hold up other
      // requests or the test.
      std::lock_guard garde(e->verrou);
      RequeteFlux recue{req.path, {}};
      for (const auto& [nom, valeur] : req.headers) {
        // Names are stored in lower case, so tests look them up that way; of repeated headers the
        // last one visited wins.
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
    // A 204 reply must not carry a body.
    if (r.statut != 204) res.set_content(r.corps, r.type);
  });
  // Binding before the thread starts makes the port known by the time the constructor returns.
  e->port = e->serveur.bind_to_any_port("127.0.0.1");
  e->fil = std::thread([e] { e->serveur.listen_after_bind(); });
  while (!e->serveur.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServeurFlux::~ServeurFlux() {
  etat_->serveur.stop();
  if (etat_->fil.joinable()) etat_->fil.join();
}

int ServeurFlux::port() const { return etat_->port; }

std::string ServeurFlux::url_base() const {
  return (etat_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(etat_->port);
}

void ServeurFlux::servir(const std::string& chemin, ReponseFlux reponse) {
  std::lock_guard garde(etat_->verrou);
  etat_->reponses[chemin] = std::move(reponse);
}

std::vector<RequeteFlux> ServeurFlux::requetes() const {
  std::lock_guard garde(etat_->verrou);
  return etat_->requetes;
}

}  // namespace vartel::test
