#pragma once
// The update check thread and the status records the window reads.
//
// Records: the status slot and the wake-up record (etat_maj.h), `IssueMaj` (the outcome of
// one check). A check asked for while a service request is under way waits for it to end.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vartel/base/repeindre.h"
#include "vartel/maj/client.h"
#include "vartel/maj/erreurs.h"
#include "vartel/maj/etat_maj.h"
#include "vartel/maj/telechargement.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/resultat.h"

namespace vartel::maj {

// The build's settings: feed root, the two public keys as stored texts (64 hexadecimal
// digits and a line end), the platform name.
struct ConfigurationMaj {
  std::string racine_flux;
  std::vector<std::string> cles;
  std::string plateforme;
};
ConfigurationMaj configuration_integree();

namespace issue_maj {
struct AJour {
  bool operator==(const AJour&) const = default;
};
struct Installee {
  std::string version;
  bool operator==(const Installee&) const = default;
};
struct Occupee {
  bool operator==(const Occupee&) const = default;
};
}  // namespace issue_maj
using IssueMaj = std::variant<issue_maj::AJour, issue_maj::Installee, issue_maj::Occupee>;

// VARTEL_CANAL trimmed when it is exactly "stable" or "anticipe"; else "stable".
std::string canal_maj();

Resultat<ClePublique> decoder_cle_publique(std::string_view texte);
Resultat<std::vector<ClePublique>> cles_publiques_maj(const ConfigurationMaj& configuration);

// What a check needs from the rest of the program.
struct ContexteMaj {
  ConfigurationMaj configuration = configuration_integree();
  std::shared_ptr<ClientMaj> client;
  // Whether a language-service request is under way (the program's REQUETE_EN_COURS > 0).
  std::function<bool()> requete_en_cours;
  std::chrono::milliseconds limite_flux{60'000};
  std::chrono::milliseconds limite_telechargement{300'000};
};

// One check; a failure is its French text.
Resultat<IssueMaj> verifier_maj(const std::filesystem::path& racine, std::string_view canal, const ContexteMaj& contexte);

// One check that, while a request is under way, waits for it to end (polling every
// `attente`) instead of being skipped: never `Occupee`.
Resultat<IssueMaj> verifier_quand_libre(const std::filesystem::path& racine, std::string_view canal,
                                        const ContexteMaj& contexte, std::chrono::milliseconds attente);

// The device identifier of "donnees/appareil.txt": 24 lower-case hexadecimal digits; any
// other content is replaced by a new one.
Resultat<std::string> identifiant_appareil(const std::filesystem::path& racine);

std::string texte_a_jour();

// The lock a check holds in the installation root.
inline constexpr std::string_view kNomVerrouVerification = "verification.verrou";
// At start, unless a check runs in another process: removes what "telechargements" holds and
// every version folder that is neither the current nor the previous one.
void nettoyer_au_demarrage(const std::filesystem::path& racine);

struct OptionsFilMaj {
  ContexteMaj contexte;
  const plateforme::Dossiers* dossiers = nullptr;
  // The running program; none: no start is confirmed.
  std::optional<std::filesystem::path> executable = std::nullopt;
  std::chrono::milliseconds delai_accuse{30'000};
  std::chrono::seconds periode{86'400};
  std::chrono::milliseconds attente_requete{250};
};

// The thread body: confirms the start after the delay on a thread of its own (the launcher
// counted it), then checks at once, after each period and on request. A root whose
// launcher is gone (uninstalled) gets nothing installed.
void fil_maj(PoigneeRepeindre repeindre, OptionsFilMaj options);
// Confirms the start after `delai` when `executable` is the current version's own copy.
void fil_accuse(std::filesystem::path racine, std::filesystem::path executable, std::chrono::milliseconds delai);

}  // namespace vartel::maj
