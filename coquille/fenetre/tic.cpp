/*
 * Moves the results of background tasks into the state on screen, without waiting on a channel. At
 * each tick tic_ecran picks the current view, drains its receiver and hands the events to that
 * view's apply function. A finished correction also goes to the journal and may start a progress
 * upload. The image view advances in stages: a delay, the screen capture, the recognised text,
 * then the request made from that text.
 */
#include "fenetre/tic.h"

#include <mutex>
#include <thread>

#include "donnees/journal_fichier.h"
#include "donnees/reglages.h"
#include "fenetre/sources_image.h"
#include "vartel/base/fils.h"
#include "vartel/core/classifieur.h"
#include "vartel/core/unicode.h"

namespace vartel::coquille {

namespace {

using HorlogeTic = std::chrono::steady_clock;

struct DernierPartage {
  std::mutex mutex;
  std::optional<HorlogeTic::time_point> instant;
};
DernierPartage& dernier_partage() {
  // Allocated once and never freed, so it stays valid even while static objects are destroyed at
  // exit.
  static DernierPartage* d = new DernierPartage;
  return *d;
}

constexpr std::string_view kReponseVide = "Le service n'a rendu aucun texte. Réessaie.";

// How a drain ended.
enum class FinDrain { EnCours, Fin, SansFin };

// Applies every waiting event; the receiver is dropped at Fin or when the senders are gone.
template <class Appliquer>
FinDrain vider(std::optional<Recepteur<Evenement>>& recepteur, Appliquer&& appliquer) {
  // No receiver also counts as EnCours, so an answer that has already ended is not handled again
  // at later ticks.
  if (!recepteur) return FinDrain::EnCours;
  for (;;) {
    auto recu = recepteur->essayer_recevoir();
    if (recu.ok()) {
      // Tested before the next line moves the event away.
      bool fin = std::holds_alternative<evenement::Fin>(*recu);
      appliquer(std::move(*recu));
      if (fin) {
        recepteur.reset();
        return FinDrain::Fin;
      }
      continue;
    }
    // An empty channel only means nothing more for now; the receiver is kept for the next tick.
    if (recu.erreur() == ErreurReception::Vide) return FinDrain::EnCours;
    recepteur.reset();
    return FinDrain::SansFin;
  }
}

void tic_corriger(EtatCorriger& e, ContexteFenetre& fenetre, const ServicesTic& services) {
  // Local on purpose: it turns true only in the tick that drains Fin, so the journal and upload
  // steps below run once per answer.
  bool fini = false;
  auto issue = vider(e.recepteur, [&](Evenement ev) { appliquer_correction(e.resultat, e.changements, e.erreur, fini, std::move(ev)); });
  if (issue == FinDrain::SansFin) {
    // A task that vanished without its Fin did not succeed: nothing is recorded for it.
    if (!e.erreur) e.erreur = "La correction s'est interrompue. Réessaie.";
    return;
  }
  // A list of changes counts as an answer even when the text is blank.
  if (fini && !e.erreur && core::rogner(e.resultat).empty() && e.changements.empty()) {
    // An answer without any text is no correction: the input comes back, editable.
    e.erreur = std::string(kReponseVide);
    e.en_cours = false;
    e.texte = e.texte_soumis;
    e.focus_saisie = true;
    return;
  }
  // Only French (0) and English (1) are recorded; with the language still unknown (2), the
  // correction is shown but not journaled.
  if (!fini || e.erreur || e.langue > 1) return;
  // Only the journal gets the filtered list; the screen keeps every change.
  auto retenus = changements_retenus(e.changements);
  // Bounded: another process holding the journal never freezes the window; its records wait.
  if (auto dit = ajouter_au_journal(retenus, e.langue == 0 ? "fr" : "en", e.texte_soumis)) fenetre.statut = *dit;
  bool partage = services.partage_actif ? services.partage_actif() : reglages_actuels().partager_progression;
  if (!partage) return;
  // Asked after the sharing setting, so a user who does not share uses up no slot. The slot is
  // taken before the upload starts, so a failed upload waits for the next one too.
  if (!prendre_creneau_partage(services.maintenant())) return;
  if (services.envoyer_progression) {
    services.envoyer_progression();
  } else {
    // Runs on its own thread so the frame does not wait for the upload.
    lancer_fil("envoi de la progression", envoyer_progression);
  }
}

// Translate and rephrase: an answer that ended without any text says so.
void tic_texte(std::optional<Recepteur<Evenement>>& recepteur, std::string& resultat,
               std::optional<std::string>& erreur) {
  const FinDrain fin = vider(recepteur, [&](Evenement ev) { appliquer_texte(resultat, erreur, std::move(ev)); });
  if (fin == FinDrain::Fin && !erreur && core::rogner(resultat).empty()) erreur = std::string(kReponseVide);
}

void tic_image(EtatImage& e, ContexteFenetre& fenetre, const ServicesTic& services) {
  if (auto attente = std::get_if<zone::Attente>(&e.capture)) {
    // With a deadline 120 ms away, repaints at about 50, 100 and 150 ms follow, and the third one
    // opens the zone.
    if (services.maintenant() < attente->echeance) {
      // The hidden window gets no input: nothing else would wake it.
      if (fenetre.ctx) fenetre.ctx->repeindre_dans(std::chrono::milliseconds(50));
    } else {
      ouvrir_zone(e, fenetre,
                  services.capturer_bureau ? services.capturer_bureau() : echec(std::string("bureau inaccessible")));
    }
  }
  if (e.recepteur_ocr) {
    auto recu = e.recepteur_ocr->essayer_recevoir();
    if (recu.ok()) {
      // The worker sends one answer, so the receiver goes whether it succeeded or failed.
      e.recepteur_ocr.reset();
      if (!recu->ok()) {
        e.erreur = core::borne_texte(recu->erreur());
      } else if (core::rogner(**recu).empty()) {
        e.erreur = "Aucun texte reconnu dans cette image.";
      } else {
        // Kept in the state before the request starts, because it is what the view shows if that
        // request fails.
        e.texte_lu = **recu;
        auto [envoi, recepteur] = canal<Evenement>();
        // The thread owns its sender and its copy of the text, so the view can be replaced while
        // it runs.
        lancer_fil("tâche image", [liaison = Liaison{std::move(envoi), fenetre.repeindre()}, texte = e.texte_lu]() mutable {
          tache_image(std::move(liaison), std::move(texte));
        });
        e.recepteur.emplace(std::move(recepteur));
      }
    } else if (recu.erreur() == ErreurReception::Deconnecte) {
      e.recepteur_ocr.reset();
    }
  }
  // A separate variable tells a request failure of this tick from an OCR error already in the
  // state, which must not overwrite the result.
  std::optional<std::string> erreur;
  vider(e.recepteur, [&](Evenement ev) { appliquer_texte(e.resultat, erreur, std::move(ev)); });
  if (erreur) {
    // A failed request still shows the recognised text.
    e.resultat = e.texte_lu;
    e.erreur = std::move(erreur);
  }
}

}  // namespace

// Texte pieces add up while Reponse replaces them: "Bon" then "jour" then a Reponse "Bonjour."
// leaves "Bonjour.". Kinds not named here are ignored.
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

void appliquer_texte(std::string& resultat, std::optional<std::string>& erreur, Evenement evenement) {
  if (auto t = std::get_if<evenement::Texte>(&evenement)) resultat += t->texte;
  else if (auto e = std::get_if<evenement::Erreur>(&evenement)) erreur = core::borne_texte(e->texte);
}

// A text piece extends the last entry only if that is a Reponse, so one must already be at the end
// of the history; otherwise the piece is dropped.
void appliquer_question(std::vector<Evenement>& historique, std::optional<std::string>& erreur, Evenement evenement) {
  if (auto t = std::get_if<evenement::Texte>(&evenement)) {
    if (!historique.empty())
      if (auto r = std::get_if<evenement::Reponse>(&historique.back())) r->texte += t->texte;
  } else if (std::holds_alternative<evenement::Conjugaison>(evenement)) {
    historique.push_back(std::move(evenement));
  } else if (auto e = std::get_if<evenement::Erreur>(&evenement)) {
    erreur = core::borne_texte(e->texte);
  }
}

// Drops the changes that touch only case or typography and keeps the others in their order.
std::vector<core::Explanation> changements_retenus(const std::vector<core::Explanation>& changements) {
  std::vector<core::Explanation> retenus;
  for (const auto& c : changements)
    if (!core::is_case_only_change(c.before, c.after, c.minor) && !core::is_typography_only_change(c.before, c.after))
      retenus.push_back(c);
  return retenus;
}

// The first call succeeds, then one per 600 seconds: a call 599 s later is refused, one at 600 s
// accepted. A refusal does not restart the delay. Test and update share one lock, so two threads
// cannot take the same slot.
bool prendre_creneau_partage(HorlogeTic::time_point maintenant) {
  auto& d = dernier_partage();
  std::lock_guard garde(d.mutex);
  if (d.instant && maintenant - *d.instant < std::chrono::seconds(600)) return false;
  d.instant = maintenant;
  return true;
}

// After this the next call to prendre_creneau_partage succeeds at once.
void oublier_dernier_partage() {
  auto& d = dernier_partage();
  std::lock_guard garde(d.mutex);
  d.instant.reset();
}

void tic_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const ServicesTic& services) {
  // A settings change that waits for another process's hold on the file is said here.
  if (auto dit = REGLAGES().prendre_avertissement()) fenetre.statut = std::move(*dit);
  // The tour shows real screens, so its cached screen is ticked through the same path.
  if (auto v = ecran.si<Visite>()) {
    if (v->ecran_en_cache) tic_ecran(*v->ecran_en_cache, fenetre, services);
    return;
  }
  if (auto e = ecran.si<EtatCorriger>()) return tic_corriger(*e, fenetre, services);
  if (auto e = ecran.si<EtatTraduire>()) return tic_texte(e->recepteur, e->resultat, e->erreur);
  if (auto e = ecran.si<EtatReformuler>()) return tic_texte(e->recepteur, e->resultat, e->erreur);
  if (auto e = ecran.si<EtatQuestion>()) {
    vider(e->recepteur, [&](Evenement ev) { appliquer_question(e->historique, e->erreur, std::move(ev)); });
    return;
  }
  if (auto e = ecran.si<EtatImage>()) return tic_image(*e, fenetre, services);
  // In the preview the account's messages are left unapplied.
  if (auto e = ecran.si<EtatCompte>(); e && !fenetre.apercu) return e->appliquer_messages(fenetre.repeindre());
}

}  // namespace vartel::coquille
