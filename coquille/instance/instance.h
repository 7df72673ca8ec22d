#pragma once
// One running instance per user, and the hand-off files through which later launches pass
// their request to it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  std::unique_ptr<plateforme::VerrouTenu> verrou;
};

// Takes the exclusive lock on "instance.verrou" in `dossier` without waiting.
VerrouInstance prendre_verrou_instance(plateforme::VerrouFichier& verrous, const std::filesystem::path& dossier);

// Writes `texte` as the pending request "demande-entrante" (through a temporary file and a
// rename). The folder must exist. Errors read "demande non deposee : {}".
Resultat<void> deposer_demande(const std::filesystem::path& dossier, std::string_view texte);

// Thread body: every `intervalle`, takes "demande-entrante" (renamed away before it is read,
// so that a request written meanwhile is kept for the next poll), deletes it, trims it and
// sends a non-empty text on `envoi`. A file that is not UTF-8 is set aside, unread. Ends
// when the receiving end is gone.
void surveiller_demandes(std::filesystem::path dossier, Emetteur<std::string> envoi,
                         std::chrono::milliseconds intervalle = std::chrono::milliseconds(250));

// The `--lien` mode: hands a sign-in return or invitation link (as `reconnu` tells them) to
// the running instance, or the next start, through "lien-entrant". Returns the exit code.
int deposer_lien(std::string_view lien, const std::function<bool(std::string_view)>& reconnu,
                 const plateforme::Dossiers& dossiers);

// One poll of the watcher: the trimmed request, or none.
std::optional<std::string> prendre_demande(const std::filesystem::path& dossier);

}  // namespace vartel::coquille
