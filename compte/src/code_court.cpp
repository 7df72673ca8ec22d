// Sign-in by short code: the code asked for, shown and opened, then the polls until the user
// confirms it on the site. Each run has its own number; only the run that still holds it may
// publish, poll, report or open a session.
#include <cstdio>
#include <mutex>
#include <thread>

#include "etat_processus.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/fils.h"
#include "vartel/compte/adresses.h"
#include "vartel/compte/appels.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/pkce.h"
#include "vartel/compte/session.h"
#include "vartel/core/racine.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/navigateur.h"

namespace vartel::compte {

namespace {

constexpr std::chrono::milliseconds kLimiteAppel{15'000};
const std::string kExpire = "code expiré : recommence la connexion";

ReglagesCodeCourt reglages_actuels() {
  auto& c = processus::code_court();
  std::lock_guard garde(c.mutex);
  return c.reglages;
}

bool a_nous(const EtatSession& etat, uint64_t numero) { return etat.en_cours && etat.course == numero; }
bool encore_a_nous(uint64_t numero) { return a_nous(verrou_session().etat, numero); }

// The end of every run: a run that still holds its number clears its state and, when it
// failed, shows the failure; a cancelled or overtaken run leaves everything to the newer one.
void terminer(uint64_t numero, const std::optional<std::string>& echec_run) {
  auto s = verrou_session();
  if (!a_nous(s.etat, numero)) return;
  s.etat.en_cours = false;
  s.etat.code.reset();
  s.etat.adresse.reset();
  if (echec_run) {
    signaler("connexion par code", *echec_run);
    s.etat.erreur = *echec_run;
  }
}

// Sentinel of a run that stopped because it was cancelled.
const std::string kAnnule = "\x01";

// The code and the confirmation address, or the failure text.
Resultat<ReponseCode> demander_code(const std::string& racine, const PairePkce& paire,
                                    const std::optional<std::string>& invitation) {
  auto reponse = poster(racine + "/auth/code", std::nullopt, objet_json("challenge", paire.defi), kLimiteAppel);
  if (!reponse.ok()) return echec(texte_erreur_connexion(reponse.erreur(), "code court refusé"));
  auto lue = lire_reponse_code(reponse->corps);
  if (!lue.ok()) return echec("réponse du code court illisible : " + lue.erreur());
  if (core::rogner(lue->code).empty() || core::rogner(lue->url).empty())
    return echec(std::string("le service n'a pas rendu de code"));
  if (!adresse_service_sure(lue->url)) return echec(std::string("le service a rendu une adresse refusée"));
  if (invitation) lue->url = avec_parametre(lue->url, "invite", *invitation);
  return lue;
}

// Polls until confirmation, expiry, failure or cancellation; none on success.
std::optional<std::string> attendre_confirmation(const ReponseCode& recu, const PairePkce& paire, uint64_t numero) {
  const auto r = reglages_actuels();
  const auto echeance = std::chrono::steady_clock::now() + r.duree;
  const std::string corps = objet_json("verifier", paire.verificateur);
  for (;;) {
    if (std::chrono::steady_clock::now() > echeance) return kExpire;
    std::this_thread::sleep_for(r.pause);
    if (!encore_a_nous(numero)) return kAnnule;
    const std::string racine = core::sans_suffixe_v1(core::racine_api());
    auto reponse = poster(racine + "/auth/code/" + segment_encode(recu.code), std::nullopt, corps, kLimiteAppel);
    if (!encore_a_nous(numero)) return kAnnule;
    if (reponse.ok() && reponse->statut == 202) continue;
    if (!reponse.ok()) {
      if (reponse.erreur().statut == 410) return kExpire;
      return texte_erreur_connexion(reponse.erreur(), "interrogation refusée");
    }
    auto lue = lire_reponse_jeton(reponse->corps, "ReponseInterrogation");
    if (!lue.ok()) return "réponse de connexion illisible : " + lue.erreur();
    if (core::rogner(lue->token).empty()) return std::string("le service n'a pas rendu de jeton");
    auto ouverte = ouvrir_session_si(lue->token, lue->email, [numero](const EtatSession& e) { return a_nous(e, numero); });
    if (!ouverte.ok()) return encore_a_nous(numero) ? ouverte.erreur() : kAnnule;
    return std::nullopt;
  }
}

std::optional<std::string> connexion_par_code(const std::string& racine_donnee,
                                              const std::optional<std::string>& invitation, uint64_t numero) {
  const std::string racine = core::sans_suffixe_v1(racine_donnee);
  auto paire = paire_pkce();
  if (!paire.ok()) return paire.erreur();
  auto recu = demander_code(racine, *paire, invitation);
  if (!recu.ok()) return recu.erreur();
  {
    auto s = verrou_session();
    if (!a_nous(s.etat, numero)) return kAnnule;
    s.etat.code = recu->code;
    s.etat.adresse = recu->url;
  }
  if (auto ouverte = plateforme::ouvrir_adresse(recu->url); !ouverte.ok())
    signaler("navigateur non ouvert", ouverte.erreur() + " ; adresse : " + recu->url);
  return attendre_confirmation(*recu, *paire, numero);
}

}  // namespace

void regler_code_court(ReglagesCodeCourt r) {
  auto& c = processus::code_court();
  std::lock_guard garde(c.mutex);
  c.reglages = r;
}

void lancer_connexion_par_code(const std::optional<std::string>& invitation) {
  uint64_t numero;
  {
    auto s = verrou_session();
    if (s.etat.en_cours) return;
    s.etat.en_cours = true;
    s.etat.code.reset();
    s.etat.erreur.reset();
    numero = ++s.etat.course;
  }
  lancer_fil(
      "connexion par code",
      [racine = core::racine_api(), invitation, numero]() {
        auto resultat = connexion_par_code(racine, invitation, numero);
        terminer(numero, resultat == kAnnule ? std::nullopt : resultat);
      },
      [numero](const std::string& texte) { terminer(numero, texte); });
}

}  // namespace vartel::compte
