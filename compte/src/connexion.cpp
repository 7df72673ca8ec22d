// Browser sign-in: the start with its PKCE pair, the sign-in page, the watcher of
// "lien-entrant" and the exchange of the returned code.
#include "vartel/compte/connexion.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "etat_processus.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/fils.h"
#include "vartel/compte/adresses.h"
#include "vartel/compte/appels.h"
#include "vartel/compte/liens.h"
#include "vartel/compte/pkce.h"
#include "vartel/compte/session.h"
#include "vartel/core/racine.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/navigateur.h"
#include "vartel/plateforme/processus.h"

namespace vartel::compte {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kDelaiConnexion{600};
constexpr std::chrono::milliseconds kLimiteEchange{15'000};

void ignorer(const std::string& raison) { signaler("retour de connexion ignore", raison); }

// The link handed over, taken out of the way first so a link written meanwhile waits for the
// next turn; none when there is none. What is not a small regular file of UTF-8 text is set
// aside, never read through a link or waited for.
std::optional<std::string> prendre_lien(const fs::path& dossier) {
  const fs::path fichier = dossier / "lien-entrant";
  const fs::path pris = dossier / ("lien-entrant." + std::to_string(plateforme::identifiant_processus()) + ".pris");
  auto texte = plateforme::prendre_fichier_depose(fichier, pris, kTailleMaxLien, [](std::string_view t) {
    return core::utf8_valide(t) == t;
  });
  if (!texte) return std::nullopt;
  return std::string(core::rogner(*texte));
}

// Exchanges the code and the verifier for a token and opens the session; the failure text.
std::optional<std::string> echanger(const std::string& code, const std::string& verificateur) {
  std::string corps;
  try {
    corps = nlohmann::json{{"code", code}, {"verifier", verificateur}}.dump();
  } catch (const std::exception& e) {
    return std::string("code illisible : ") + e.what();
  }
  auto reponse = poster(core::sans_suffixe_v1(core::racine_api()) + "/auth/exchange", std::nullopt, corps, kLimiteEchange);
  if (!reponse.ok()) return texte_erreur_connexion(reponse.erreur(), "le service refuse");
  auto lue = lire_reponse_jeton(reponse->corps, "ReponseEchange");
  if (!lue.ok()) return "réponse d'échange illisible : " + lue.erreur();
  if (core::rogner(lue->token).empty()) return std::string("le service n'a pas rendu de jeton");
  if (auto ouverte = ouvrir_session(lue->token, lue->email); !ouverte.ok()) return ouverte.erreur();
  return std::nullopt;
}

}  // namespace

void poser_schema(bool pose) { processus::schema_pose().store(pose); }
bool schema_pose() { return processus::schema_pose().load(); }

void commencer_connexion(MethodeConnexion methode, const std::optional<std::string>& invitation) {
  if (!schema_pose()) {
    lancer_connexion_par_code(invitation);
    return;
  }
  PairePkce paire;
  {
    // The verifier set under the lock is what refuses a second start; the thread is started
    // after the lock is released, since its fallback takes the lock too.
    auto s = verrou_session();
    if (s.etat.verificateur || s.etat.en_cours) return;
    auto tiree = paire_pkce();
    if (!tiree.ok()) {
      s.etat.erreur = "Connexion impossible : " + tiree.erreur();
      return;
    }
    s.etat.erreur.reset();
    paire = std::move(*tiree);
    s.etat.verificateur = paire.verificateur;
    s.etat.echeance = std::chrono::steady_clock::now() + kDelaiConnexion;
  }
  lancer_fil(
      "ouverture de la page de connexion",
      [racine = core::racine_api(), methode, defi = paire.defi, invitation]() {
        ouvrir_page_connexion(racine, methode, defi, invitation);
      },
      [](const std::string& texte) {
        auto s = verrou_session();
        s.etat.verificateur.reset();
        s.etat.echeance.reset();
        s.etat.erreur = "Navigateur non ouvert : " + texte;
      });
}

void ouvrir_page_connexion(const std::string& racine, MethodeConnexion methode, const std::string& defi,
                           const std::optional<std::string>& invitation) {
  std::string adresse = core::sans_suffixe_v1(racine) + (methode == kMethodeGoogle ? "/auth/google/start" : "/auth/start") +
                        "?challenge=" + defi + "&redirect=vartel%3A%2F%2Fauth";
  if (invitation) adresse = avec_parametre(adresse, "invite", *invitation);
  auto ouverte = plateforme::ouvrir_adresse(adresse);
  if (ouverte.ok()) return;
  signaler("navigateur non ouvert", ouverte.erreur());
  // The sign-in stays pending: the views show the address to copy into a browser by hand
  // (its return link still ends it) and offer the short code instead.
  auto s = verrou_session();
  s.etat.erreur = "Navigateur non ouvert : " + core::borne_texte(ouverte.erreur());
  if (s.etat.verificateur && !s.etat.en_cours) s.etat.adresse = adresse;
}

void tour_lien_entrant(const fs::path& dossier) {
  {
    auto s = verrou_session();
    if (s.etat.echeance && std::chrono::steady_clock::now() > *s.etat.echeance) {
      s.etat.verificateur.reset();
      s.etat.echeance.reset();
      // The address of that sign-in, shown since no browser opened, is worthless now.
      if (!s.etat.en_cours) s.etat.adresse.reset();
    }
  }
  auto lien = prendre_lien(dossier);
  if (!lien || lien->empty()) return;
  if (auto invitation = lien_invitation(*lien)) {
    annuler_connexion();
    commencer_connexion(kMethodeEmail, invitation);
    return;
  }
  auto code = lire_retour_connexion(*lien);
  if (!code) return ignorer("adresse de retour étrangère");
  std::optional<std::string> verificateur = verrou_session().etat.verificateur;
  if (!verificateur) return ignorer("aucune connexion en cours dans cette instance");
  if (auto rate = echanger(*code, *verificateur)) ignorer(*rate);
}

void surveiller_lien_entrant() {
  auto dossier = dossier_session();
  if (!dossier) return;
  for (;;) {
    try {
      tour_lien_entrant(*dossier);
    } catch (const std::exception& e) {
      // One bad turn must not end the watcher for the rest of the run.
      ignorer(std::string("erreur inattendue : ") + e.what());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace vartel::compte
