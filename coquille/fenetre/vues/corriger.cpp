// The correction view: the selection (or a typed text) goes to the service, the corrected
// text and its explanations stream in, a finished correction is written to the journal and
// shared, and "Remplacer" pastes back only a complete, successful result.
#include <mutex>

#include "donnees/etat_processus.h"
#include "donnees/journal_fichier.h"
#include "donnees/reglages.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/base/fils.h"
#include "vartel/core/classifieur.h"
#include "vartel/core/langue.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::coquille {

namespace {

using HorlogeTic = std::chrono::steady_clock;

}  // namespace

void lancer_corriger(EtatCorriger& e, ContexteFenetre& fenetre) {
  if (!vues::commencer(e.texte, "Rien à corriger.", e.resultat, e.erreur, e.en_cours, fenetre)) return;
  e.changements.clear();
  std::string texte = std::exchange(e.texte, {});
  e.texte_soumis = texte;
  bool anglais = langue_reponse(texte);
  e.langue = anglais ? 1 : 0;
  auto dictionnaire = reglages_actuels().dictionnaire;
  lancer_fil("correction", [liaison = vues::nouvelle_liaison(e.recepteur, fenetre), texte = std::move(texte), anglais,
                            dictionnaire = std::move(dictionnaire)]() mutable {
    tache_corriger(std::move(liaison), std::move(texte), anglais, std::move(dictionnaire));
  });
}

void appliquer_correction(std::string& resultat, std::vector<core::Explanation>& changements,
                          std::optional<std::string>& erreur, bool& fini, Evenement evenement) {
  std::visit(
      [&](auto&& ev) {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, evenement::Texte>) resultat += ev.texte;
        else if constexpr (std::is_same_v<T, evenement::Reponse>) resultat = std::move(ev.texte);
        else if constexpr (std::is_same_v<T, evenement::Explications>) changements = std::move(ev.liste);
        else if constexpr (std::is_same_v<T, evenement::Erreur>) erreur = core::borne_texte(ev.texte);
        else if constexpr (std::is_same_v<T, evenement::Fin>) fini = true;
      },
      std::move(evenement));
}

std::vector<core::Explanation> changements_retenus(const std::vector<core::Explanation>& changements) {
  std::vector<core::Explanation> retenus;
  for (const auto& c : changements)
    if (!core::is_case_only_change(c.before, c.after, c.minor) && !core::is_typography_only_change(c.before, c.after))
      retenus.push_back(c);
  return retenus;
}

bool prendre_creneau_partage(HorlogeTic::time_point maintenant) {
  auto& d = processus::dernier_partage();
  std::lock_guard garde(d.mutex);
  if (d.instant && maintenant - *d.instant < std::chrono::seconds(600)) return false;
  d.instant = maintenant;
  return true;
}

void oublier_dernier_partage() {
  auto& d = processus::dernier_partage();
  std::lock_guard garde(d.mutex);
  d.instant.reset();
}

namespace vues {

void entrer(EtatCorriger& e, ContexteFenetre& fenetre, std::string texte) {
  e.focus_saisie = true;
  if (!blanc(texte)) {
    e.texte = std::move(texte);
    lancer_corriger(e, fenetre);
  }
}

void tic(EtatCorriger& e, ContexteFenetre& fenetre, const ServicesTic& services) {
  bool fini = false;
  auto issue = vider(e.recepteur, [&](Evenement ev) { appliquer_correction(e.resultat, e.changements, e.erreur, fini, std::move(ev)); });
  if (issue == FinDrain::SansFin) {
    // A task that vanished without its Fin did not succeed: nothing is recorded for it.
    if (!e.erreur) e.erreur = "La correction s'est interrompue. Réessaie.";
    return;
  }
  if (fini && !e.erreur && core::rogner(e.resultat).empty() && e.changements.empty()) {
    // An answer without any text is no correction: the input comes back, editable.
    e.erreur = std::string(kReponseVide);
    e.en_cours = false;
    e.texte = e.texte_soumis;
    e.focus_saisie = true;
    return;
  }
  if (!fini || e.erreur || e.langue > 1) return;
  auto retenus = changements_retenus(e.changements);
  // Bounded: another process holding the journal never freezes the window; its records wait.
  if (auto dit = ajouter_au_journal(retenus, e.langue == 0 ? "fr" : "en", e.texte_soumis)) fenetre.statut = *dit;
  bool partage = services.partage_actif ? services.partage_actif() : reglages_actuels().partager_progression;
  if (!partage) return;
  if (!prendre_creneau_partage(services.maintenant())) return;
  if (services.envoyer_progression) {
    services.envoyer_progression();
  } else {
    lancer_fil("envoi de la progression", envoyer_progression);
  }
}

void dessiner(EtatCorriger& e, ContexteFenetre& fenetre, const Cadre& c) {
  const ecrans::Palette& p = c.palette;
  if (!e.en_cours) {
    ecrans::libelle("Colle ton texte à corriger", p.texte);
    espace(4.0f);
    corps_defilant("##corps_corriger", hauteur_pied(e.erreur.has_value()),
                    [&] { ecrans::corps_corriger_saisie(e.texte, e.focus_saisie); });
    espace(4.0f);
    // A correction that came back without text returns here with its error.
    if (e.erreur) ecrans::libelle(*e.erreur, p.accent_clair);
    if (bouton("Corriger", p) || c.touches.demarrer) lancer_corriger(e, fenetre);
    if (bouton("Fermer", p)) fenetre.fermer = true;
    return;
  }
  const bool en_requete = e.recepteur.has_value();
  corps_defilant("##corps_corriger", hauteur_pied(e.erreur.has_value()), [&] {
    ecrans::corps_corriger_resultat(p, e.resultat, e.changements, en_requete, e.erreur);
  });
  espace(4.0f);
  if (e.erreur) ecrans::libelle(*e.erreur, p.accent_clair);
  // Only a complete, successful result is pasted back; copying may go on while it streams.
  const bool permis = ecrans::remplacer_corriger_permis(e.resultat, en_requete, e.erreur.has_value());
  if (bouton("Remplacer", p, permis) || (permis && c.touches.valider)) remplacer(c.services, fenetre, e.resultat);
  if (bouton("Copier", p, !e.resultat.empty())) copier(c.services, fenetre, e.resultat, false);
  if (bouton("Retour", p)) {
    e.en_cours = false;
    e.focus_saisie = true;
    fenetre.statut.reset();
  }
}

}  // namespace vues

}  // namespace vartel::coquille
