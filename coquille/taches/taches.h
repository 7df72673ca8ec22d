#pragma once
// Every request to the language service runs on a thread of its own and reports what it
// learns to the window as events on a channel.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vartel/base/canal.h"
#include "vartel/base/repeindre.h"
#include "vartel/core/explications.h"
#include "vartel/core/operations.h"
#include "vartel/core/requete.h"
#include "vartel/core/transport.h"

namespace vartel::coquille {

namespace evenement {
struct Texte {  // a chunk of the answer, to append
  std::string texte;
  bool operator==(const Texte&) const = default;
};
struct Reponse {  // a whole text; a correction's final corrected text
  std::string texte;
  bool operator==(const Reponse&) const = default;
};
struct Explications {
  std::vector<core::Explanation> liste;
  bool operator==(const Explications&) const = default;
};
struct Conjugaison {
  core::ConjugationTable table;
  bool operator==(const Conjugaison&) const = default;
};
struct Erreur {  // a message for the user
  std::string texte;
  bool operator==(const Erreur&) const = default;
};
struct Fin {  // always the last message of a task
  bool operator==(const Fin&) const = default;
};
}  // namespace evenement

using Evenement = std::variant<evenement::Texte, evenement::Reponse, evenement::Explications,
                               evenement::Conjugaison, evenement::Erreur, evenement::Fin>;

// Requests under way with the service; the update check skips its turn while any runs.
extern std::atomic<int> REQUETE_EN_COURS;
bool requete_en_cours();

// Sends the event, then asks for a repaint; a receiver that is gone drops the event.
void envoyer_evenement(Emetteur<Evenement>& envoi, Repeindre& repeindre, Evenement evenement);

// What every task thread owns besides its inputs.
struct Liaison {
  Emetteur<Evenement> envoi;
  PoigneeRepeindre repeindre;
  // Whole-exchange limit of the service call.
  std::chrono::milliseconds limite = core::HttpTransport::kLimite;
};

// Thread bodies; each sends its events, at most one Erreur, then exactly one Fin.
void tache_corriger(Liaison liaison, std::string texte, bool anglais, std::vector<std::string> dictionnaire);
void tache_traduire(Liaison liaison, std::string texte, std::vector<std::string> dictionnaire, core::Lang cible,
                    std::optional<core::Lang> source);
void tache_reformuler(Liaison liaison, std::string texte, std::string consigne, std::vector<std::string> exemples,
                      std::vector<std::string> dictionnaire, core::Tone ton, core::Channel canal);
void tache_question(Liaison liaison, std::string question, std::vector<core::HistoryItem> historique);
void tache_image(Liaison liaison, std::string texte);

// The user's words for a failed service call.
std::string texte_erreur_service(const core::ApiError& erreur);

// Whether the answer is to be in English, from the settings and, on "auto", the text.
bool langue_reponse(std::string_view texte);

// Whether the question asks for a conjugation ("conjug" in any case).
bool demande_conjugaison(std::string_view texte);

// The service root followed by "/v1".
std::string adresse_api_v1();

}  // namespace vartel::coquille
