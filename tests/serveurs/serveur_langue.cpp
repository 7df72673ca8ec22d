#include "vartel/test/serveur_langue.h"

#include "vartel/test/boucle_locale.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace vartel::test {

namespace {

// A socket stream that keeps every byte it reads, so the handler can see the header order.
class FluxEnregistre final : public httplib::Stream {
 public:
  // The socket is borrowed: process_and_close_socket closes it, not this class.
  explicit FluxEnregistre(int sock) : sock_(sock) {}

  bool is_readable() const override { return attendre(POLLIN); }
  bool is_writable() const override { return attendre(POLLOUT); }
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    const ssize_t n = ::recv(sock_, ptr, size, 0);
    // Only bytes really received are kept; a closed connection (0) or an error (-1) leaves the
    // record as it was.
    if (n > 0) lu_.append(ptr, static_cast<size_t>(n));
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { adresse(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { adresse(true, ip, port); }
  socket_t socket() const override { return sock_; }

  const std::string& lu() const { return lu_; }

 private:
  // Waits at most 5 seconds; a timeout and a poll error both give false, which read and write
  // report as -1.
  bool attendre(short evenement) const {
    pollfd p{sock_, evenement, 0};
    return ::poll(&p, 1, 5000) > 0;
  }
  void adresse(bool locale, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t longueur = sizeof a;
    const int r = locale ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &longueur)
                         : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &longueur);
    if (r != 0) return;
    char texte[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, texte, sizeof texte);
    ip = texte;
    port = ntohs(a.sin_port);
  }

  int sock_;
  std::string lu_;
};

// httplib runs the handler on the thread that called process_and_close_socket, so each connection
// finds its own stream here without a lock.
thread_local FluxEnregistre* flux_courant = nullptr;

// Header lines of the raw request, in the order they were sent.
Entetes entetes_brutes(const std::string& brut) {
  Entetes entetes;
  const auto fin = brut.find("\r\n\r\n");
  // Starting at the first line end skips the request line. For "GET / HTTP/1.1\r\nHost:
  // a\r\n\r\n", pos is 14, the header is taken from 16 to 23, and the loop stops because fin is 23
  // too.
  std::size_t pos = brut.find("\r\n");
  while (pos != std::string::npos && pos < fin) {
    const std::size_t debut = pos + 2;
    pos = brut.find("\r\n", debut);
    const std::string ligne = brut.substr(debut, pos - debut);
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string::npos) continue;
    std::size_t valeur = deux_points + 1;
    while (valeur < ligne.size() && (ligne[valeur] == ' ' || ligne[valeur] == '\t')) ++valeur;
    // Names keep their case and repeated headers stay separate entries.
    entetes.emplace_back(ligne.substr(0, deux_points), ligne.substr(valeur));
  }
  return entetes;
}

// One request per connection, read through a stream that records it.
class ServeurEnregistreur final : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override {
    int un = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
    FluxEnregistre flux(sock);
    flux_courant = &flux;
    bool ferme = false;
    // The true asks httplib to close after this reply, so lu_ holds one request alone.
    const bool ok = process_request(flux, true, ferme, [](httplib::Request&) {});
    // The stream is a local, so the pointer is reset before it goes out of scope.
    flux_courant = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// The casts matter: tolower is undefined for negative char values.
bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// Returns the first match; a missing header and an empty one both give an empty string.
std::string RequeteRecue::entete(std::string_view nom) const {
  for (const auto& [n, v] : entetes) {
    if (egal_sans_casse(n, nom)) return v;
  }
  return {};
}

struct ServeurLangue::Etat {
  ServeurEnregistreur serveur;
  std::thread fil;
  int port = -1;
  mutable std::mutex verrou;
  std::condition_variable reveil;
  mutable std::condition_variable arrivee;
  // Never set back to false, so once arreter has run every further delay ends at once.
  bool arret = false;
  std::deque<Reponse> script;
  Reponse defaut = reponse_statut(404, "aucune réponse prévue");
  std::vector<RequeteRecue> recues;
  std::function<Reponse(const RequeteRecue&)> repondeur;

  // False when the server stops during the wait.
  bool patienter(std::chrono::milliseconds delai) {
    std::unique_lock garde(verrou);
    // wait_for returns the value of arret, so the result is true when the full delay passed
    // without a stop.
    return !reveil.wait_for(garde, delai, [&] { return arret; });
  }

  void repondre(const httplib::Request& req, httplib::Response& res) {
    Reponse r;
    {
      // The request is logged and announced before the reply is chosen, so attendre_requetes can
      // return while the reply is still delayed.
      std::unique_lock garde(verrou);
      recues.push_back({req.method, req.path, flux_courant ? entetes_brutes(flux_courant->lu()) : Entetes{},
                        req.body});
      arrivee.notify_all();
      if (script.empty() && repondeur) {
        // Both are copied because the lock is released for the call: recues may grow meanwhile,
        // and the callback may itself use methods that take the mutex.
        const RequeteRecue recue = recues.back();
        const auto repondre_avec = repondeur;
        garde.unlock();
        r = repondre_avec(recue);
      } else if (script.empty()) {
        r = defaut;
      } else {
        // Scripted replies go first, each used once; then comes the callback, and defaut only if
        // neither exists.
        r = std::move(script.front());
        script.pop_front();
      }
    }
    const int sock = flux_courant ? flux_courant->socket() : -1;
    if (r.attente.count() > 0 && !patienter(r.attente)) return;
    // Cutting here means no status line goes out: the client sees the connection close without an
    // answer. The descriptor itself is closed later by process_and_close_socket.
    if (r.coupure_immediate) {
      ::shutdown(sock, SHUT_RDWR);
      return;
    }
    res.status = r.statut;
    for (const auto& [nom, valeur] : r.entetes) res.set_header(nom, valeur);
    // With coupure set, even a reply without pieces takes the chunked path, so its headers are
    // sent before the cut.
    if (r.morceaux.empty() && !r.coupure) {
      res.set_content("", r.type);
      return;
    }
    // httplib calls this after repondre has returned, so the reply and socket are captured by
    // value.
    res.set_chunked_content_provider(r.type, [this, r, sock](size_t, httplib::DataSink& sink) {
      for (const auto& m : r.morceaux) {
        if (m.delai.count() > 0 && !patienter(m.delai)) return false;
        if (m.avant) m.avant();
        if (!sink.write(m.octets.data(), m.octets.size())) return false;
        if (m.apres) m.apres();
      }
      // Without sink.done() the final chunk is missing, so the client can tell that the body was
      // cut short.
      if (r.coupure) {
        ::shutdown(sock, SHUT_RDWR);
        return false;
      }
      sink.done();
      return true;
    });
  }
};

ServeurLangue::ServeurLangue() : etat_(std::make_unique<Etat>()) {
  const auto gestion = [this](const httplib::Request& req, httplib::Response& res) { etat_->repondre(req, res); };
  etat_->serveur.Post(".*", gestion).Get(".*", gestion).Put(".*", gestion).Delete(".*", gestion);
}

ServeurLangue::~ServeurLangue() { arreter(); }

bool ServeurLangue::demarrer() {
  // A second call keeps the running server and its port.
  if (etat_->port > 0) return true;
  etat_->port = servir_en_local(etat_->serveur, etat_->fil);
  return etat_->port > 0;
}

void ServeurLangue::arreter() {
  {
    // The flag is set under the mutex so that a handler about to sleep can't miss it. Without this
    // wake-up, the join would have to wait out any delay in progress.
    std::lock_guard garde(etat_->verrou);
    etat_->arret = true;
  }
  etat_->reveil.notify_all();
  etat_->serveur.stop();
  if (etat_->fil.joinable()) etat_->fil.join();
}

std::string ServeurLangue::url_base() const { return "http://127.0.0.1:" + std::to_string(etat_->port); }
int ServeurLangue::port() const { return etat_->port; }

bool ServeurLangue::attendre_requetes(std::size_t n, std::chrono::milliseconds delai) const {
  // Counts all requests since the server was created, not since this call; false means the delay
  // ran out first.
  std::unique_lock garde(etat_->verrou);
  return etat_->arrivee.wait_for(garde, delai, [&] { return etat_->recues.size() >= n; });
}

void ServeurLangue::programmer(Reponse reponse) {
  std::lock_guard garde(etat_->verrou);
  etat_->script.push_back(std::move(reponse));
}

void ServeurLangue::repondeur(std::function<Reponse(const RequeteRecue&)> repondeur) {
  std::lock_guard garde(etat_->verrou);
  etat_->repondeur = std::move(repondeur);
}

void ServeurLangue::reponse_par_defaut(Reponse reponse) {
  std::lock_guard garde(etat_->verrou);
  etat_->defaut = std::move(reponse);
}

std::vector<RequeteRecue> ServeurLangue::requetes() const {
  std::lock_guard garde(etat_->verrou);
  return etat_->recues;
}

// Ends with a single newline: callers add the blank line that closes a server-sent event.
std::string ligne_delta(std::string_view contenu) {
  const nlohmann::json charge = {{"choices", {{{"index", 0}, {"delta", {{"content", std::string(contenu)}}}}}}};
  return "data: " + charge.dump() + "\n";
}

std::string corps_message(std::string_view contenu) {
  const nlohmann::json corps = {
      {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", std::string(contenu)}}}}}}};
  return corps.dump();
}

// An empty list still gives a valid stream holding only the end marker.
std::string corps_flux(const std::vector<std::string>& pieces) {
  std::string corps;
  for (const auto& p : pieces) corps += ligne_delta(p) + "\n";
  return corps + "data: [DONE]\n\n";
}

// Cuts are byte offsets into the whole body, in rising order, and may fall inside a line or a
// multi-byte character. Those not past the previous cut, or at or beyond the end, are skipped: 10
// bytes with cuts 3, 3, 7, 10 give pieces of 3, 4 and 3 bytes. The first piece has no delay.
Reponse reponse_decoupee(std::string corps, const std::vector<std::size_t>& coupures,
                         std::chrono::milliseconds delai) {
  Reponse r;
  r.type = "text/event-stream";
  std::size_t debut = 0;
  for (std::size_t coupure : coupures) {
    if (coupure <= debut || coupure >= corps.size()) continue;
    r.morceaux.push_back({corps.substr(debut, coupure - debut), debut == 0 ? std::chrono::milliseconds(0) : delai});
    debut = coupure;
  }
  r.morceaux.push_back({corps.substr(debut), debut == 0 ? std::chrono::milliseconds(0) : delai});
  return r;
}

Reponse reponse_flux(const std::vector<std::string>& pieces) { return reponse_decoupee(corps_flux(pieces), {}); }

Reponse reponse_flux_espacee(const std::vector<std::string>& pieces, std::chrono::milliseconds delai) {
  Reponse r;
  r.type = "text/event-stream";
  for (const auto& p : pieces) {
    Morceau m;
    m.octets = ligne_delta(p) + "\n";
    if (!r.morceaux.empty()) m.delai = delai;
    r.morceaux.push_back(std::move(m));
  }
  // With no pieces, an empty one is added to carry the end marker, which otherwise travels with
  // the last piece and adds no delay.
  if (r.morceaux.empty()) r.morceaux.emplace_back();
  r.morceaux.back().octets += "data: [DONE]\n\n";
  return r;
}

Reponse reponse_entiere(std::string_view contenu) {
  Reponse r;
  r.morceaux.push_back({corps_message(contenu)});
  return r;
}

Reponse reponse_statut(int statut, std::string corps) {
  Reponse r;
  r.statut = statut;
  r.type = "text/plain";
  // An empty body leaves morceaux empty, so repondre sends a plain empty reply rather than a
  // chunked one.
  if (!corps.empty()) r.morceaux.push_back({std::move(corps)});
  return r;
}

}  // namespace vartel::test
