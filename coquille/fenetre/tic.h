#pragma once
// The per-frame work of the view on screen: the answers of the background threads move into
// the view state, and a finished correction is written to the journal and shared.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fenetre/etats.h"

namespace vartel::coquille {

// What the tick starts or reads outside the view; tests give their own.
struct ServicesTic {
  std::function<std::chrono::steady_clock::time_point()> maintenant = [] { return std::chrono::steady_clock::now(); };
  std::function<void()> envoyer_progression;  // started on a thread of its own
  std::function<bool()> partage_actif;        // the settings' partager_progression
  // The copy of the whole desktop for the zone capture; none: "bureau inaccessible".
  std::function<Resultat<ImageRgba>()> capturer_bureau;
};

// One event into the fields of each kind of view; `fini` is set by a real Fin only.
void appliquer_correction(std::string& resultat, std::vector<core::Explanation>& changements,
                          std::optional<std::string>& erreur, bool& fini, Evenement evenement);
void appliquer_texte(std::string& resultat, std::optional<std::string>& erreur, Evenement evenement);
void appliquer_question(std::vector<Evenement>& historique, std::optional<std::string>& erreur, Evenement evenement);

// The explanations worth a journal record: neither case-only nor typography-only.
std::vector<core::Explanation> changements_retenus(const std::vector<core::Explanation>& changements);

// Whether an upload may start now (none, or the last one 600 s ago or more); records the
// start when it may.
bool prendre_creneau_partage(std::chrono::steady_clock::time_point maintenant);
// Tests start from a clean record.
void oublier_dernier_partage();

void tic_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const ServicesTic& services = {});

}  // namespace vartel::coquille
