/*
 * Answers account requests from seeded accounts held in memory, changing them as the requests ask.
 * Each request reaches `repondre` through the callback given to `http_`: a scripted answer for its
 * path goes first, then the bearer token selects the account, then `simuler` acts on it. The
 * server's threads and the test's own calls share the accounts and scripts, so both sides take
 * `verrou_`. Accounts are keyed by token, so a test seeds one before it sends requests under that
 * token.
 */
#include "vartel/test/serveur_actions_compte.h"

#include <algorithm>

namespace vartel::test {

using nlohmann::json;

Reponse reponse_json(int statut, const json& corps) {
  Reponse r;
  r.statut = statut;
  // The whole body goes in one chunk with no delay.
  r.morceaux.push_back({corps.dump()});
  return r;
}

namespace {

Reponse vide(int statut) {
  Reponse r;
  r.statut = statut;
  return r;
}

json corps_objet(const RequeteRecue& requete) {
  // With exceptions turned off, a malformed body parses to a discarded value, which is not an
  // object. It becomes an empty object, so `texte` reads every field as "" instead of throwing in
  // the handler.
  json v = json::parse(requete.corps, nullptr, false);
  return v.is_object() ? v : json::object();
}

std::string texte(const json& objet, const char* cle) {
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

CompteSeme compte_exemple(std::string jeton) {
  CompteSeme c;
  c.jeton = std::move(jeton);
  c.compte = {{"nom", "Camille"},
              {"email", "camille@exemple.fr"},
              {"emailVerifie", true},
              {"motDePasse", true},
              {"connexions", json::array({{{"fournisseur", "google"}, {"email", "camille@gmail.com"}}})},
              {"id", "c-1"}};
  c.appareils = json::array(
      {{{"label", "session:app"}, {"cree_le", "2026-11-02T08:00:00Z"}, {"vu_le", "2026-12-15T09:30:00Z"},
        {"plateforme", "linux"}, {"version", "0.11.1"}},
       {{"label", "session:web"}, {"cree_le", "2026-10-20T18:00:00Z"}}});
  // `part` is `maitrisees` over `regles`: 3 / 12 = 0.25. Nothing recomputes it, so change the
  // three together.
  c.maitrise = {{"regles", 12}, {"maitrisees", 3}, {"part", 0.25}};
  c.mot_de_passe = "ancien-secret";
  return c;
}

ServeurActionsCompte::ServeurActionsCompte() {
  http_.repondeur([this](const RequeteRecue& r) { return repondre(r); });
}

// Members are destroyed in reverse order, so without this call the maps and the mutex would go
// before `http_`, whose callback uses them.
ServeurActionsCompte::~ServeurActionsCompte() { http_.arreter(); }

bool ServeurActionsCompte::demarrer() { return http_.demarrer(); }
std::string ServeurActionsCompte::url_base() const { return http_.url_base(); }

void ServeurActionsCompte::semer(CompteSeme compte) {
  std::lock_guard garde(verrou_);
  // `std::move` is only a cast here: the key is read before the assignment empties `compte`.
  // Seeding the same token again replaces the account.
  comptes_[compte.jeton] = std::move(compte);
}

void ServeurActionsCompte::programmer(std::string chemin, Reponse reponse) {
  std::lock_guard garde(verrou_);
  scripts_[std::move(chemin)].push_back(std::move(reponse));
}

std::vector<RequeteRecue> ServeurActionsCompte::requetes() const { return http_.requetes(); }

std::vector<RequeteRecue> ServeurActionsCompte::requetes_vers(std::string_view chemin) const {
  std::vector<RequeteRecue> choisies;
  // `requetes()` returns a copy of the log, so moving entries out of it leaves the log whole.
  for (auto& r : http_.requetes()) {
    if (r.chemin == chemin) choisies.push_back(std::move(r));
  }
  return choisies;
}

bool ServeurActionsCompte::attendre_requetes(std::size_t n, std::chrono::milliseconds delai) const {
  return http_.attendre_requetes(n, delai);
}

json ServeurActionsCompte::compte(const std::string& jeton) const {
  std::lock_guard garde(verrou_);
  const auto it = comptes_.find(jeton);
  // Returns a copy made under the lock, so later requests do not change what the test holds.
  return it == comptes_.end() ? json() : it->second.compte;
}

json ServeurActionsCompte::appareils(const std::string& jeton) const {
  std::lock_guard garde(verrou_);
  const auto it = comptes_.find(jeton);
  return it == comptes_.end() ? json() : it->second.appareils;
}

Reponse ServeurActionsCompte::repondre(const RequeteRecue& requete) {
  // Held until the answer is built, which keeps the account reference given to `simuler` valid.
  // `simuler` must therefore not lock again, nor call `compte` or `appareils`: the mutex is not
  // recursive.
  std::lock_guard garde(verrou_);
  // Scripts are looked up before the token is checked, so a scripted path answers without a
  // session. A used-up queue stays in the map, hence the test for empty.
  if (auto s = scripts_.find(requete.chemin); s != scripts_.end() && !s->second.empty()) {
    Reponse r = std::move(s->second.front());
    s->second.erase(s->second.begin());
    return r;
  }
  const std::string autorisation = requete.entete("Authorization");
  // "Bearer " is 7 characters long, so "Bearer jeton-camille" looks up "jeton-camille".
  const auto it = autorisation.starts_with("Bearer ") ? comptes_.find(autorisation.substr(7)) : comptes_.end();
  if (it == comptes_.end()) return reponse_json(401, {{"error", "session expirée"}});
  return simuler(requete, it->second);
}

Reponse ServeurActionsCompte::simuler(const RequeteRecue& requete, CompteSeme& c) {
  const std::string& m = requete.methode;
  const std::string& p = requete.chemin;
  const json corps = corps_objet(requete);
  if (m == "GET" && p == "/v1/compte") return reponse_json(200, c.compte);
  if (m == "GET" && p == "/v1/moi")
    return reponse_json(200, {{"appareils", c.appareils}, {"maitrise", c.maitrise}, {"id", "c-1"}});
  if (m == "GET" && p == "/v1/moi/export")
    return reponse_json(200, {{"compte", c.compte}, {"appareils", c.appareils}, {"consommation", json::array()}});
  if (m == "PUT" && p == "/v1/compte/nom") {
    // The service keeps names with single spaces.
    std::string nom;
    for (char ch : texte(corps, "nom")) {
      // Drops leading spaces and every space after another: "  Ana   Lee " becomes "Ana Lee "
      // here, and the loop below removes the last space.
      if (ch == ' ' && (nom.empty() || nom.back() == ' ')) continue;
      nom.push_back(ch);
    }
    while (!nom.empty() && nom.back() == ' ') nom.pop_back();
    if (nom.empty()) return reponse_json(422, {{"error", {{"message", "le nom est vide"}}}});
    c.compte["nom"] = nom;
    return reponse_json(200, {{"nom", nom}});
  }
  if (m == "POST" && p == "/v1/compte/email") {
    const std::string email = texte(corps, "email");
    if (email.find('@') == std::string::npos) return reponse_json(422, {{"error", "adresse invalide"}});
    // The stored e-mail stays as it was; the answer only names the address asked for.
    return reponse_json(200, {{"envoyeA", email}});
  }
  if (m == "POST" && p == "/v1/moi/appareils/revoquer") {
    auto& liste = c.appareils;
    for (auto a = liste.begin(); a != liste.end(); ++a) {
      // Both fields must match, as a label alone may be shared by several devices.
      if (texte(*a, "cree_le") == texte(corps, "cree_le") && texte(*a, "label") == texte(corps, "label")) {
        // Erasing invalidates the iterators, so the loop has to end here.
        liste.erase(a);
        return vide(204);
      }
    }
    return reponse_json(404, {{"error", "appareil inconnu"}});
  }
  if (m == "POST" && p == "/auth/password") {
    // Unlike "/v1/compte/mot-de-passe" below, this path asks for the current password.
    if (texte(corps, "current") != c.mot_de_passe) return reponse_json(403, {{"error", "mot de passe actuel incorrect"}});
    c.mot_de_passe = texte(corps, "next");
    return reponse_json(200, json::object());
  }
  if (m == "POST" && p == "/v1/compte/mot-de-passe") {
    c.mot_de_passe = texte(corps, "nouveau");
    c.compte["motDePasse"] = true;
    return reponse_json(200, {{"emailVerifie", c.compte.value("emailVerifie", false)}});
  }
  constexpr std::string_view prefixe = "/v1/compte/connexions/";
  if (m == "DELETE" && p.starts_with(prefixe)) {
    auto& liste = c.compte["connexions"];
    const std::string f = p.substr(prefixe.size());
    const auto avant = liste.size();
    // Removes every link of that provider. The size comparison then tells 204 from 404: deleting
    // "google" twice on the example account gives 204, then 404.
    liste.erase(std::remove_if(liste.begin(), liste.end(), [&](const json& x) { return texte(x, "fournisseur") == f; }),
                liste.end());
    return liste.size() == avant ? reponse_json(404, {{"error", "connexion inconnue"}}) : vide(204);
  }
  if (m == "POST" && p == "/auth/delete") {
    if (texte(corps, "confirmation") != "supprimer") return reponse_json(400, {{"error", "confirmation manquante"}});
    // The token is copied because erasing destroys the account that `c` refers to; `c` must not be
    // used afterwards.
    const std::string jeton = c.jeton;
    comptes_.erase(jeton);
    return reponse_json(200, json::object());
  }
  if (m == "POST" && p == "/v1/progression") return reponse_json(200, {{"ok", true}});
  return reponse_json(404, {{"error", "chemin inconnu"}});
}

}  // namespace vartel::test
