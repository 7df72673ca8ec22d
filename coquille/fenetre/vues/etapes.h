#pragma once
// Each screen's steps, one file of this folder per screen: `entrer` (opening it starts its
// work), `tic` (its per-frame work), `dessiner` (its body, footer and what they ask for)
// and `quitter` (what it keeps when it goes away). A screen defines only the steps it has;
// fenetre/ecran.cpp dispatches to them by the state's type. Below each screen's steps, what
// the rest of the program and the tests call of it.
//
// Sections: corriger · traduire · reformuler · image · question · journal · reviser ·
// reglages · compte · accueil · visite.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fenetre/ecran.h"
#include "fenetre/etats.h"
#include "fenetre/vues/commun.h"
#include "vartel/ecrans/accueil.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/theme.h"
#include "vartel/maj/erreurs.h"
#include "vartel/plateforme/entrees_bureau.h"

namespace vartel::coquille {

// ---- corriger

namespace vues {
void entrer(EtatCorriger& e, ContexteFenetre& fenetre, std::string texte);
void tic(EtatCorriger& e, ContexteFenetre& fenetre, const ServicesTic& services);
void dessiner(EtatCorriger& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

void lancer_corriger(EtatCorriger& e, ContexteFenetre& fenetre);
// One event into the correction's fields; `fini` is set by a real Fin only.
void appliquer_correction(std::string& resultat, std::vector<core::Explanation>& changements,
                          std::optional<std::string>& erreur, bool& fini, Evenement evenement);
// The explanations worth a journal record: neither case-only nor typography-only.
std::vector<core::Explanation> changements_retenus(const std::vector<core::Explanation>& changements);
// Whether an upload may start now (none, or the last one 600 s ago or more); records the
// start when it may.
bool prendre_creneau_partage(std::chrono::steady_clock::time_point maintenant);
// Tests start from a clean record.
void oublier_dernier_partage();

// ---- traduire

namespace vues {
void entrer(EtatTraduire& e, ContexteFenetre& fenetre, std::string texte);
void tic(EtatTraduire& e, ContexteFenetre& fenetre, const ServicesTic& services);
void dessiner(EtatTraduire& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

void lancer_traduire(EtatTraduire& e, ContexteFenetre& fenetre);

// ---- reformuler

namespace vues {
void entrer(EtatReformuler& e, ContexteFenetre& fenetre, std::string texte);
void tic(EtatReformuler& e, ContexteFenetre& fenetre, const ServicesTic& services);
void dessiner(EtatReformuler& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

void lancer_reformuler(EtatReformuler& e, ContexteFenetre& fenetre);
// The channel of the reformulation from the captured window's executable and title.
core::Channel canal_de_fenetre(const std::optional<FenetreCapturee>& capturee);

// ---- image (its zone capture, overlay and image sources in the files beside it)

namespace vues {
void entrer(EtatImage& e, ContexteFenetre& fenetre, std::string texte);
void tic(EtatImage& e, ContexteFenetre& fenetre, const ServicesTic& services);
void dessiner(EtatImage& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

// ---- question

namespace vues {
void entrer(EtatQuestion& e, ContexteFenetre& fenetre, std::string texte);
void tic(EtatQuestion& e, ContexteFenetre& fenetre, const ServicesTic& services);
void dessiner(EtatQuestion& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

// Sends the typed question with the earlier turns; nothing happens for a blank question or
// while an answer is still expected (the input is then kept).
void envoyer_question(EtatQuestion& e, ContexteFenetre& fenetre);
// The question history as the screen draws it (views into `historique`).
std::vector<ecrans::ElementQuestion> elements_question(const std::vector<Evenement>& historique);
void appliquer_question(std::vector<Evenement>& historique, std::optional<std::string>& erreur, Evenement evenement);

// ---- journal

namespace vues {
void entrer(EtatJournal& e, ContexteFenetre& fenetre, std::string texte);
void dessiner(EtatJournal& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

// ---- reviser

namespace vues {
void entrer(Revision& r, ContexteFenetre& fenetre, std::string texte);
void dessiner(Revision& r, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

// ---- reglages

namespace vues {
void entrer(EtatReglages& e, ContexteFenetre& fenetre, std::string texte);
void dessiner(EtatReglages& e, ContexteFenetre& fenetre, const Cadre& cadre);
// The style examples typed, saved when they changed.
void quitter(const EtatReglages& e);
bool capture_en_cours(const EtatReglages& e);
}  // namespace vues

// ---- compte

namespace vues {
void entrer(EtatCompte& e, ContexteFenetre& fenetre, std::string texte);
void tic(EtatCompte& e, ContexteFenetre& fenetre, const ServicesTic& services);
void dessiner(EtatCompte& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

// The window's clipboard for the account side; a failure leaves its reason on the status line.
std::function<bool(const std::string&)> copieur(ContexteFenetre& fenetre, const ServicesEcran& services);

// ---- accueil

namespace vues {
void dessiner(EtatAccueil& e, ContexteFenetre& fenetre, const Cadre& cadre);
}  // namespace vues

// What "Commencer" writes: the session-start entry in `bureau` (the launcher under the folder
// `racine` finds) and "accueil-fait" in the data folder.
void brancher_fichiers_accueil(ecrans::ServicesAccueil& s, plateforme::EntreesBureau& bureau,
                               std::function<Resultat<std::filesystem::path, maj::ErreurInstallation>()> racine);

// ---- visite

namespace vues {
void entrer(Visite& v, ContexteFenetre& fenetre, std::string texte);
// The step's own view works under the tour.
void tic(Visite& v, ContexteFenetre& fenetre, const ServicesTic& services);
void dessiner(Visite& v, ContexteFenetre& fenetre, const Cadre& cadre);
void quitter(const Visite& v);
bool capture_en_cours(const Visite& v);
}  // namespace vues

// After the welcome screen: the tour when "visite-vue" is missing, else the window hides
// (also when there is no data folder).
void visite_a_faire(ContexteFenetre& fenetre);

}  // namespace vartel::coquille
