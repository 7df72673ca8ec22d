// The session record and its life.
//   - the record and its readers
//   - the account file "compte.json"
//   - start-up load
//   - opening a session (one vault lock around store-and-replace)
//   - signing out and revoking the token
#include "vartel/compte/session.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "etat_processus.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/environnement.h"
#include "vartel/base/fils.h"
#include "vartel/base/reveil_fenetre.h"
#include "vartel/compte/appels.h"
#include "vartel/compte/coffre.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/racine.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::compte {

namespace fs = std::filesystem;

namespace {

// Two sign-ins finishing together, or a sign-in and a sign-out, never interleave on the
// vault entry.
using processus::verrou_coffre;

bool blanc(std::string_view texte) { return core::rogner(texte).empty(); }

constexpr std::chrono::milliseconds kLimiteDeconnexion{10'000};

}  // namespace

// --- the record and its readers ---

GardeSession verrou_session() {
  auto& s = processus::session();
  return GardeSession{std::unique_lock(s.mutex), s.etat};
}

StatutSession statut_de(const EtatSession& etat) {
  if (!etat.jeton) return statut::Deconnecte{};
  if (etat.gardee) return statut::Connecte{etat.email};
  return statut::ConnecteNonGarde{etat.email};
}

StatutSession statut_session() {
  auto garde = verrou_session();
  return statut_de(garde.etat);
}

std::optional<std::string> jeton_acces() {
  if (auto code = lire_environnement("VARTEL_ACCESS_CODE"); code && core::utf8_valide(*code) == *code) {
    auto rogne = core::rogner(*code);
    if (!rogne.empty()) return std::string(rogne);
  }
  auto garde = verrou_session();
  return garde.etat.jeton;
}

bool connexion_en_cours() {
  auto s = verrou_session();
  return s.etat.verificateur.has_value() || s.etat.en_cours;
}

bool coffre_en_attente() { return verrou_session().etat.coffre_en_attente; }

std::optional<std::string> code_court() { return verrou_session().etat.code; }
std::optional<std::string> adresse_connexion() { return verrou_session().etat.adresse; }
std::optional<std::string> erreur_connexion() { return verrou_session().etat.erreur; }

void annuler_connexion() {
  auto s = verrou_session();
  s.etat.verificateur.reset();
  s.etat.echeance.reset();
  s.etat.en_cours = false;
  s.etat.code.reset();
  s.etat.adresse.reset();
  s.etat.erreur.reset();
}

std::optional<fs::path> dossier_session() {
  auto& d = processus::dossier_session();
  std::lock_guard garde(d.mutex);
  return d.chemin;
}

// --- the account file ---

Resultat<void> ecrire_compte_disque(const fs::path& dossier, const std::optional<std::string>& email) {
  const fs::path fichier = dossier / "compte.json";
  if (!email) {
    std::error_code ec;
    fs::remove(fichier, ec);
    return {};
  }
  if (auto cree = plateforme::creer_dossier_prive(dossier); !cree.ok())
    return echec("dossier de données non créé : " + cree.erreur());
  std::string texte;
  try {
    texte = nlohmann::json{{"email", *email}}.dump();
  } catch (const std::exception& e) {
    return echec(std::string("compte non écrit : ") + e.what());
  }
  if (auto ecrit = plateforme::remplacer_fichier(fichier, texte); !ecrit.ok())
    return echec("compte non écrit : " + ecrit.erreur());
  return {};
}

namespace {

// An e-mail address is short: anything larger is not the account file.
constexpr std::size_t kTailleMaxCompte = 4096;

// The account file's "email": a text, none inside when null or absent; none at all when the
// file is not such an object.
std::optional<std::optional<std::string>> email_de(std::string_view texte) {
  auto lu = core::lire_json_strict(texte);
  if (!lu.ok() || !lu->is_object()) return std::nullopt;
  auto email = lu->find("email");
  if (email == lu->end() || email->is_null()) return std::optional<std::string>();
  if (!email->is_string()) return std::nullopt;
  return std::optional<std::string>(email->get<std::string>());
}

}  // namespace

std::optional<std::string> lire_compte_disque(const fs::path& dossier) {
  const fs::path fichier = dossier / "compte.json";
  auto email = plateforme::lire_ou_ecarter(fichier, kTailleMaxCompte, "compte", email_de);
  if (!email || !*email || blanc(**email)) return std::nullopt;
  return *email;
}

// --- start-up load ---

void charger_session(const std::optional<fs::path>& dossier) {
  {
    auto& d = processus::dossier_session();
    std::lock_guard garde(d.mutex);
    d.chemin = dossier;
  }
  if (!dossier) {
    signaler("dossier de données introuvable : session non chargee");
    return;
  }
  std::optional<std::string> secret;
  bool gardee = false;
  {
    std::lock_guard coffre(verrou_coffre());
    auto entree = entree_coffre();
    if (!entree.ok()) {
      signaler(entree.erreur());
    } else if (auto lu = (*entree)->lire(); lu.ok()) {
      if (!blanc(*lu)) secret = *lu, gardee = true;
    } else if (!lu.erreur().absent) {
      signaler("jeton illisible dans le coffre : " + lu.erreur().detail);
    }
  }
  if (!secret) {
    // No session: `gardee` then tells whether a new one could be kept.
    bool disponible = coffre_disponible();
    auto s = verrou_session();
    s.etat.jeton.reset();
    s.etat.email.reset();
    s.etat.gardee = disponible;
    return;
  }
  auto s = verrou_session();
  s.etat.jeton = std::move(secret);
  s.etat.email = lire_compte_disque(*dossier);
  s.etat.gardee = gardee;
  s.etat.coffre_en_attente = false;
}

// --- opening a session ---

Resultat<void> ouvrir_session(const std::string& jeton, const std::optional<std::string>& email) {
  return ouvrir_session_si(jeton, email, [](const EtatSession&) { return true; });
}

Resultat<void> ouvrir_session_si(const std::string& jeton, const std::optional<std::string>& email,
                                 const std::function<bool(const EtatSession&)>& encore) {
  auto dossier = dossier_session();
  if (!dossier) return echec(std::string("dossier de données introuvable"));
  {
    auto s = verrou_session();
    if (!encore(s.etat)) return echec(std::string("connexion annulée"));
    s.etat.verificateur.reset();
    s.etat.echeance.reset();
    if (!s.etat.en_cours) s.etat.adresse.reset();
    s.etat.jeton = jeton;
    s.etat.email = email;
    s.etat.gardee = false;
    s.etat.coffre_en_attente = true;
    s.etat.erreur.reset();
  }
  // The tray shows the session: a hidden window sleeps until woken. Now, since storing the
  // token may wait on the vault (an unlock prompt), and again once the vault answered.
  reveiller_fenetre();
  const auto debut = std::chrono::steady_clock::now();

  std::lock_guard coffre(verrou_coffre());
  // A newer sign-in already took the session: it stores its own token, ours must not
  // overwrite it.
  if (verrou_session().etat.jeton != jeton) return {};
  bool gardee = false;
  if (coffre_disponible()) {
    auto entree = entree_coffre();
    if (!entree.ok()) {
      signaler(entree.erreur());
    } else if (auto range = (*entree)->ranger(jeton); !range.ok()) {
      signaler("jeton non range dans le coffre : " + range.erreur());
    } else {
      gardee = true;
    }
  }
  if (gardee) {
    if (auto ecrit = ecrire_compte_disque(*dossier, email); !ecrit.ok()) signaler(ecrit.erreur());
  } else {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut);
    signaler("session non gardee : coffre absent (" + std::to_string(ms.count()) + " ms)");
  }

  bool remplace;
  {
    auto s = verrou_session();
    remplace = s.etat.jeton != jeton;
    if (!remplace) {
      s.etat.gardee = gardee;
      s.etat.coffre_en_attente = false;
    }
  }
  // Kept or not, the status is known only now: the tray shows it.
  if (!remplace) reveiller_fenetre();
  if (remplace && gardee) {
    // Signed out or signed in again meanwhile: take back our entry, but only while it still
    // holds our token (the vault lock keeps a newer store from slipping in between).
    if (auto entree = entree_coffre(); entree.ok()) {
      auto lu = (*entree)->lire();
      if (lu.ok() && *lu == jeton) {
        if (auto efface = effacer_jeton_coffre(); !efface.ok()) signaler(efface.erreur());
      }
    } else {
      signaler(entree.erreur());
    }
  }
  return {};
}

// --- signing out ---

void revoquer_jeton(const std::string& racine, const std::string& jeton) {
  auto reponse = poster(core::sans_suffixe_v1(racine) + "/auth/logout", jeton, "", kLimiteDeconnexion);
  if (!reponse.ok()) {
    const auto& e = reponse.erreur();
    signaler("jeton non revoque au service : " +
         (e.statut ? "HTTP " + std::to_string(*e.statut) + " " + e.texte : e.texte));
  }
}

void fermer_session() {
  std::optional<std::string> jeton = verrou_session().etat.jeton;
  if (jeton) {
    lancer_fil("revocation", [racine = core::racine_api(), jeton = *jeton]() { revoquer_jeton(racine, jeton); });
  }
  {
    std::lock_guard coffre(verrou_coffre());
    if (auto efface = effacer_jeton_coffre(); !efface.ok()) signaler(efface.erreur());
  }
  if (auto dossier = dossier_session()) (void)ecrire_compte_disque(*dossier, std::nullopt);
  auto s = verrou_session();
  s.etat.jeton.reset();
  s.etat.email.reset();
  s.etat.verificateur.reset();
  s.etat.echeance.reset();
  s.etat.code.reset();
  s.etat.adresse.reset();
  s.etat.en_cours = false;
  s.etat.coffre_en_attente = false;
  s.verrou.unlock();
  reveiller_fenetre();
}

}  // namespace vartel::compte
