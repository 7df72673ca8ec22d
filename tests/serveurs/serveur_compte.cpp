// Stand-in account service.
//   - state: tokens, browser codes, short codes, script, log
//   - PKCE check and random values
//   - sign-in endpoints
//   - hooks
#include "vartel/test/serveur_compte.h"

#include "vartel/test/boucle_locale.h"

#include <sodium.h>

#include <condition_variable>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

namespace vartel::test {

namespace {

using nlohmann::json;
using Horloge = std::chrono::steady_clock;

// Encodes 3 bytes as 4 characters, without "=" padding: 1 leftover byte gives 2 characters, 2 give
// 3. The single byte 0x61 becomes "YQ" (24, then 16), and 32 bytes give 40 + 3 = 43 characters.
std::string base64url(const unsigned char* o, size_t n) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string s;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t{o[i]} << 16;
    if (i + 1 < n) v |= uint32_t{o[i + 1]} << 8;
    if (i + 2 < n) v |= o[i + 2];
    s += a[(v >> 18) & 63];
    s += a[(v >> 12) & 63];
    if (i + 1 < n) s += a[(v >> 6) & 63];
    if (i + 2 < n) s += a[v & 63];
  }
  return s;
}

// The argument counts bytes, not characters: 6 bytes give 8 characters, 18 give 24 and 32 give 43.
// The URL alphabet lets the result stand in a path or query as it is.
std::string aleatoire(size_t octets) {
  std::vector<unsigned char> b(octets);
  randombytes_buf(b.data(), b.size());
  return base64url(b.data(), b.size());
}

// A code waiting for its exchange. `defi` is the challenge from the page address, which the hash
// of the verifier must equal.
struct CodeNavigateur {
  std::string defi, email;
  Horloge::time_point expire;
};

struct CodeCourt {
  std::string defi;
  std::optional<std::string> email;  // set once confirmed
  Horloge::time_point expire;
};

// Entry of the request being served on this thread: it is logged on arrival (before its
// body is read) and its body is added once it has been answered.
thread_local std::size_t entree_courante = 0;

struct Script {
  EchecScripte echec;
  int fois = 0;
};

// Finds a query parameter and returns its raw value, without percent-decoding; the first match
// wins. In "/auth/start?challenge=abc&invite=x#h", "invite" gives "x".
std::optional<std::string> param(std::string_view adresse, std::string_view nom) {
  auto q = adresse.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  auto requete = adresse.substr(q + 1);
  // Without a "#", `find` gives npos and the whole query is kept.
  requete = requete.substr(0, requete.find('#'));
  size_t debut = 0;
  // `debut` may equal the size after a trailing "&"; `substr` accepts that and yields an empty
  // piece.
  while (debut <= requete.size()) {
    size_t fin = requete.find('&', debut);
    auto morceau = requete.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
    // The "=" is part of the comparison, so "invite" does not match "invitation=x".
    if (morceau.substr(0, nom.size() + 1) == std::string(nom) + "=") return std::string(morceau.substr(nom.size() + 1));
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  return std::nullopt;
}

// The text member `cle` of a JSON object body, none otherwise.
std::optional<std::string> membre(const std::string& corps, const char* cle) {
  // A malformed body gives a discarded value, which fails `is_object` and counts as a missing
  // member. That test comes first because looking up a key on an array would throw.
  auto v = json::parse(corps, nullptr, false);
  if (!v.is_object() || !v.contains(cle) || !v[cle].is_string()) return std::nullopt;
  return v[cle].get<std::string>();
}

void repondre(httplib::Response& r, int statut, const std::string& corps) {
  r.status = statut;
  r.set_content(corps, "application/json");
}

}  // namespace

// Hashes the verifier's bytes and encodes the raw 32-byte digest, not its hexadecimal text, so the
// result is 43 characters long.
std::string defi_pkce(std::string_view verificateur) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(verificateur.data()), verificateur.size());
  return base64url(h, sizeof h);
}

std::string ServeurCompte::corps_erreur(std::string_view texte) { return json{{"error", std::string(texte)}}.dump(); }

// State shared by the server's threads and the test's thread. `verrou` guards the tokens, both
// code maps, the imposed code, the invitation, the scripts and the log.
struct ServeurCompte::Etat {
  httplib::Server serveur;
  std::thread fil;
  int port = 0;
  mutable std::mutex verrou;
  // Signalled when a request is logged and again when it has been answered; the two waiting
  // methods check their own condition on each wake-up.
  mutable std::condition_variable arrivee;
  std::map<std::string, std::string> jetons;  // token -> e-mail
  std::map<std::string, CodeNavigateur> codes;
  std::map<std::string, CodeCourt> codes_courts;
  std::optional<std::string> code_impose, invitation;
  std::map<std::string, Script> scripts;
  std::vector<RequeteCompte> journal;
  // Lifetime of short codes only; `approuver` gives browser codes 120 seconds.
  std::chrono::seconds duree_code{600};
};

ServeurCompte::ServeurCompte() : etat_(std::make_unique<Etat>()) {
  // libsodium must be initialised before its random generator is used. It returns 1 when already
  // initialised, so a second server in the same process passes.
  if (sodium_init() < 0) std::abort();
  auto& s = etat_->serveur;
  // The handlers keep this pointer. `Etat` lives on the heap until the destructor has joined the
  // server's thread, so it outlasts them.
  Etat* e = etat_.get();

  // Every request is logged, then answered from the script when one is queued for its path.
  s.set_pre_routing_handler([e](const httplib::Request& req, httplib::Response& rep) {
    // The script is copied out under the lock and played after its release; a delay would
    // otherwise hold up the other requests and the test's hooks.
    std::optional<EchecScripte> echec;
    {
      std::lock_guard g(e->verrou);
      // The index is taken before the push, so it names the new entry. The logger finds it again
      // through the thread-local value, as it runs on the thread that handled the request.
      entree_courante = e->journal.size();
      e->journal.push_back({req.method, req.path, req.target, req.get_header_value("Authorization"), ""});
      if (auto i = e->scripts.find(req.path); i != e->scripts.end() && i->second.fois > 0) {
        echec = i->second.echec;
        // With `fois` at 2, the first request leaves 1 and the second reaches 0 and removes the
        // script; the third gets the real answer.
        if (--i->second.fois == 0) e->scripts.erase(i);
      }
    }
    e->arrivee.notify_all();
    if (!echec) return httplib::Server::HandlerResponse::Unhandled;
    std::this_thread::sleep_for(echec->delai);
    // Tested before the status, so a cut applies even when `statut` is 0.
    if (echec->coupure) {
      // A body that stops after its first byte: the connection is closed mid-answer.
      rep.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        sink.write("{", 1);
        return false;
      });
      return httplib::Server::HandlerResponse::Handled;
    }
    // Status 0 means the script only delays: the request goes on to its real endpoint.
    if (echec->statut == 0) return httplib::Server::HandlerResponse::Unhandled;
    repondre(rep, echec->statut, echec->corps);
    return httplib::Server::HandlerResponse::Handled;
  });

  s.set_logger([e](const httplib::Request& req, const httplib::Response&) {
    {
      std::lock_guard g(e->verrou);
      if (entree_courante < e->journal.size()) {
        e->journal[entree_courante].corps = req.body;
        e->journal[entree_courante].repondue = true;
      }
    }
    e->arrivee.notify_all();
  });

  // Opening the page issues no code. The sign-in itself is played by `approuver`, which reads the
  // challenge from the page's address.
  auto page = [](const httplib::Request&, httplib::Response& rep) {
    rep.set_content("<html><body>Connexion Vartel</body></html>", "text/html");
  };
  s.Get("/auth/start", page);
  s.Get("/auth/google/start", page);

  // Trades a browser code and its verifier for a token. An invalid body is refused before the
  // lookup and leaves the code usable; from the lookup on, an expired code or a wrong verifier
  // uses it up.
  s.Post("/auth/exchange", [e](const httplib::Request& req, httplib::Response& rep) {
    auto code = membre(req.body, "code");
    auto verificateur = membre(req.body, "verifier");
    if (!code || !verificateur) return repondre(rep, 400, corps_erreur("corps invalide"));
    std::lock_guard g(e->verrou);
    auto i = e->codes.find(*code);
    if (i == e->codes.end()) return repondre(rep, 400, corps_erreur("code inconnu ou déjà utilisé"));
    // Copied because the entry is erased on the next line while its fields are still needed.
    CodeNavigateur c = i->second;
    e->codes.erase(i);  // usable once, whatever the outcome
    if (Horloge::now() > c.expire) return repondre(rep, 400, corps_erreur("code expiré"));
    if (defi_pkce(*verificateur) != c.defi) return repondre(rep, 400, corps_erreur("vérificateur refusé"));
    std::string jeton = aleatoire(32);
    e->jetons[jeton] = c.email;
    repondre(rep, 200, json{{"token", jeton}, {"email", c.email}}.dump());
  });

  s.Post("/auth/code", [e](const httplib::Request& req, httplib::Response& rep) {
    auto defi = membre(req.body, "challenge");
    // A SHA-256 digest of 32 bytes in unpadded base64url is exactly 43 characters; any other
    // length cannot match a verifier.
    if (!defi || defi->size() != 43) return repondre(rep, 400, corps_erreur("défi invalide"));
    std::lock_guard g(e->verrou);
    std::string code = e->code_impose.value_or(aleatoire(6));
    // Cleared under the same lock, so an imposed code serves one answer and the next code is
    // random again.
    e->code_impose.reset();
    e->codes_courts[code] = CodeCourt{*defi, std::nullopt, Horloge::now() + e->duree_code};
    repondre(rep, 200,
             json{{"code", code}, {"url", "http://127.0.0.1:" + std::to_string(e->port) + "/appareil"}}.dump());
  });

  // Polls a short code: 404 unknown, 410 expired, 400 wrong verifier, 202 until `confirmer_code`
  // sets the e-mail, then 200 with a token. Only the 200 removes the code, so a client can keep
  // polling, and a poll after success gets 404.
  s.Post(R"(/auth/code/(.+))", [e](const httplib::Request& req, httplib::Response& rep) {
    std::string code = req.matches[1];
    auto verificateur = membre(req.body, "verifier");
    std::lock_guard g(e->verrou);
    auto i = e->codes_courts.find(code);
    if (i == e->codes_courts.end()) return repondre(rep, 404, corps_erreur("code inconnu"));
    if (Horloge::now() > i->second.expire) return repondre(rep, 410, corps_erreur("code expiré"));
    if (!verificateur || defi_pkce(*verificateur) != i->second.defi)
      return repondre(rep, 400, corps_erreur("vérificateur refusé"));
    if (!i->second.email) return repondre(rep, 202, "{}");
    std::string email = *i->second.email;
    e->codes_courts.erase(i);
    std::string jeton = aleatoire(32);
    e->jetons[jeton] = email;
    repondre(rep, 200, json{{"token", jeton}, {"email", email}}.dump());
  });

  s.Post("/auth/logout", [this, e](const httplib::Request& req, httplib::Response& rep) {
    // `titulaire` takes `verrou` itself, so it has to return before the lock below; locking twice
    // on one thread would deadlock.
    if (!titulaire(req)) return repondre(rep, 401, corps_erreur("session inconnue"));
    std::lock_guard g(e->verrou);
    // `titulaire` has already checked the 7-character "Bearer " prefix, so `substr(7)` is in
    // range.
    e->jetons.erase(req.get_header_value("Authorization").substr(7));
    repondre(rep, 200, "{}");
  });

  s.Post("/auth/lien-espace", [this, e](const httplib::Request& req, httplib::Response& rep) {
    if (!titulaire(req)) return repondre(rep, 401, corps_erreur("session inconnue"));
    if (!membre(req.body, "challenge")) return repondre(rep, 400, corps_erreur("défi manquant"));
    // The link value is fresh on each call (16 bytes, 22 characters) and is not stored.
    repondre(rep, 200, json{{"url", "http://127.0.0.1:" + std::to_string(e->port) + "/espace?lien=" + aleatoire(16)}}.dump());
  });
}

ServeurCompte::~ServeurCompte() { arreter(); }

bool ServeurCompte::demarrer() {
  // A second call must not reach `servir_en_local`: assigning over a running `std::thread` ends
  // the program.
  if (etat_->port > 0) return true;
  etat_->port = servir_en_local(etat_->serveur, etat_->fil);
  return etat_->port > 0;
}

// The accept loop returns only once stopped, so the stop comes before the join. `joinable` covers
// a server never started and a second call, such as the destructor's after an explicit stop.
void ServeurCompte::arreter() {
  etat_->serveur.stop();
  if (etat_->fil.joinable()) etat_->fil.join();
}

std::string ServeurCompte::url_base() const { return "http://127.0.0.1:" + std::to_string(etat_->port); }

// --- hooks ---

std::optional<std::string> ServeurCompte::approuver(std::string_view adresse_page, const std::string& email) {
  auto defi = param(adresse_page, "challenge");
  if (!defi) return std::nullopt;
  std::lock_guard g(etat_->verrou);
  // Overwritten on each approval, so a page without "invite" clears the invitation of an earlier
  // one.
  etat_->invitation = param(adresse_page, "invite");
  std::string code = aleatoire(18);
  etat_->codes[code] = CodeNavigateur{*defi, email, Horloge::now() + std::chrono::seconds(120)};
  return code;
}

std::optional<std::string> ServeurCompte::derniere_invitation() const {
  std::lock_guard g(etat_->verrou);
  return etat_->invitation;
}

// Sets the e-mail that the next poll turns into a token; a second confirmation replaces the first.
// Expiry is not looked at here: the poll reports it with 410.
bool ServeurCompte::confirmer_code(std::string_view code, const std::string& email) {
  std::lock_guard g(etat_->verrou);
  auto i = etat_->codes_courts.find(std::string(code));
  if (i == etat_->codes_courts.end()) return false;
  i->second.email = email;
  return true;
}

// Moves the expiry into the past but keeps the entries, so clients see "code expiré" rather than
// an unknown code. Codes issued afterwards have their normal lifetime.
void ServeurCompte::expirer_codes() {
  std::lock_guard g(etat_->verrou);
  // The endpoints test `now > expire`, so a time one second back is past at once.
  auto passe = Horloge::now() - std::chrono::seconds(1);
  for (auto& [_, c] : etat_->codes) c.expire = passe;
  for (auto& [_, c] : etat_->codes_courts) c.expire = passe;
}

void ServeurCompte::imposer_code_court(std::string code) {
  std::lock_guard g(etat_->verrou);
  etat_->code_impose = std::move(code);
}

// The token goes into the same map as those of a real sign-in, so `titulaire` accepts it alike.
// Tokens have no expiry; they last until "/auth/logout".
std::string ServeurCompte::emettre_jeton(const std::string& email) {
  std::lock_guard g(etat_->verrou);
  std::string jeton = aleatoire(32);
  etat_->jetons[jeton] = email;
  return jeton;
}

bool ServeurCompte::jeton_valide(std::string_view jeton) const {
  std::lock_guard g(etat_->verrou);
  return etat_->jetons.count(std::string(jeton)) > 0;
}

// Replaces what is left of an earlier script for the path instead of queuing behind it. With
// `fois` at 0 or less the script never plays.
void ServeurCompte::scripter(const std::string& chemin, EchecScripte echec, int fois) {
  std::lock_guard g(etat_->verrou);
  etat_->scripts[chemin] = Script{std::move(echec), fois};
}

std::vector<RequeteCompte> ServeurCompte::requetes() const {
  std::lock_guard g(etat_->verrou);
  return etat_->journal;
}

std::size_t ServeurCompte::nombre_requetes(std::string_view chemin) const {
  std::lock_guard g(etat_->verrou);
  std::size_t n = 0;
  for (const auto& r : etat_->journal) n += r.chemin == chemin;
  return n;
}

// Counts from the start of the log, not from this call: requests that have already arrived count,
// and the condition is checked before any waiting. To wait for one more, pass the current count
// plus 1.
bool ServeurCompte::attendre_requetes(std::string_view chemin, std::size_t n, std::chrono::milliseconds delai) const {
  std::unique_lock g(etat_->verrou);
  return etat_->arrivee.wait_for(g, delai, [&] {
    std::size_t vus = 0;
    for (const auto& r : etat_->journal) vus += r.chemin == chemin;
    return vus >= n;
  });
}

// `repondue` is set by the logger, so this returns later than `attendre_requetes`, at a point
// where the request's body is in the log too.
bool ServeurCompte::attendre_reponses(std::string_view chemin, std::size_t n, std::chrono::milliseconds delai) const {
  std::unique_lock g(etat_->verrou);
  return etat_->arrivee.wait_for(g, delai, [&] {
    std::size_t vus = 0;
    for (const auto& r : etat_->journal) vus += r.chemin == chemin && r.repondue;
    return vus >= n;
  });
}

// Routes added here pass through the same pre-routing handler, so they are logged and can be
// scripted like the built-in ones.
httplib::Server& ServeurCompte::serveur() { return etat_->serveur; }

// Takes `verrou` itself, so a caller must not hold it. The e-mail is returned as a copy and stays
// valid if the token is removed afterwards.
std::optional<std::string> ServeurCompte::titulaire(const httplib::Request& requete) const {
  auto entete = requete.get_header_value("Authorization");
  // Searching from position 0 tests the start only; the prefix is matched with its case and its
  // space.
  if (entete.rfind("Bearer ", 0) != 0) return std::nullopt;
  std::lock_guard g(etat_->verrou);
  auto i = etat_->jetons.find(entete.substr(7));
  if (i == etat_->jetons.end()) return std::nullopt;
  return i->second;
}

}  // namespace vartel::test
