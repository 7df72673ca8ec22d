#pragma once
// One running instance per user, and the hand-off files through which later launches pass
// their request to it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/base/canal.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/verrou_fichier.h"
#include "vartel/resultat.h"

namespace vartel::coquille {

struct VerrouInstance {
  enum class Genre {
    Tenu,        // we are the running instance
    Occupe,      // another instance runs: hand the request over
    SansVerrou,  // the lock could not be used (already said on stderr): run unlocked
  };
  Genre genre = Genre::SansVerrou;
  std::shared_ptr<plateforme::VerrouTenu> verrou;  // shared with the request watcher
};

// Takes the exclusive lock on "instance.verrou" in `dossier` without waiting.
VerrouInstance prendre_verrou_instance(plateforme::VerrouFichier& verrous, const std::filesystem::path& dossier);

// Writes `texte` as the pending request "demande-entrante" (through a temporary file and a
// rename). The folder must exist. Errors read "demande non deposee : {}".
Resultat<void> deposer_demande(const std::filesystem::path& dossier, std::string_view texte);

// Thread body: first delivers the requests a previous instance claimed and left
// (demandes_laissees); then every `intervalle`, takes "demande-entrante" (renamed away before
// it is read, so that a request written meanwhile is kept for the next poll), deletes it,
// trims it and sends a non-empty text on `envoi`. Anything but a regular UTF-8 file of at
// most 4 KiB is set aside, unread. Ends when the receiving end is gone.
void surveiller_demandes(std::filesystem::path dossier, Emetteur<std::string> envoi,
                         std::chrono::milliseconds intervalle = std::chrono::milliseconds(250));
// The same for the running instance, which also keeps its lock `verrou` at each turn on the
// file "instance.verrou" names (it may be deleted or replaced while held).
void surveiller_instance(std::filesystem::path dossier, Emetteur<std::string> envoi,
                         std::chrono::milliseconds intervalle, std::shared_ptr<plateforme::VerrouTenu> verrou);

// The request that makes the running instance end, as its tray's quit item does.
inline constexpr std::string_view kDemandeQuitter = "quitter";

// Asks the instance running on `dossier` (the one holding "instance.verrou") to end, and
// waits at most `limite` for its lock to be free. True when no instance runs any more.
bool arreter_instance(plateforme::VerrouFichier& verrous, const std::filesystem::path& dossier,
                      std::chrono::milliseconds limite);

// Ends the process holding the instance lock on `dossier` when `a_arreter` says yes to the
// executable it runs from (asked to end, then killed, each waited for at most half of
// `limite`). True when the lock is free afterwards; false, touching nothing, when no one
// holds it that `a_arreter` names.
bool arreter_detenteur(plateforme::VerrouFichier& verrous, const std::filesystem::path& dossier,
                       const std::function<bool(const std::filesystem::path&)>& a_arreter,
                       std::chrono::milliseconds limite);

// The `--lien` mode: hands a sign-in return or invitation link (as `reconnu` tells them) to
// the running instance, or the next start, through "lien-entrant". Returns the exit code.
int deposer_lien(std::string_view lien, const std::function<bool(std::string_view)>& reconnu,
                 const plateforme::Dossiers& dossiers);

// One poll of the watcher: the trimmed request, or none.
std::optional<std::string> prendre_demande(const std::filesystem::path& dossier);

// The claimed requests ("demande-entrante.{pid}.lue") found in `dossier`, oldest first; each
// is removed, or set aside when it cannot be a request.
std::vector<std::string> demandes_laissees(const std::filesystem::path& dossier);

}  // namespace vartel::coquille
