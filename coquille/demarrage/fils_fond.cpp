/*
 * Builds what the update thread needs and starts it. The folders are read once on the calling
 * thread into a copy that the thread's closure owns, so the caller's object may go away straight
 * after the call. The thread then works from that copy alone.
 */
#include "demarrage/fils_fond.h"

#include <chrono>
#include <optional>
#include <thread>

#include "taches/taches.h"
#include "vartel/base/fils.h"
#include "vartel/maj/verification.h"
#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

namespace {

// The folders as they were at start: the thread outlives whoever handed them over.
class DossiersFiges final : public plateforme::Dossiers {
 public:
  explicit DossiersFiges(const plateforme::Dossiers& d)
      : locales_(d.donnees_locales()), itinerantes_(d.donnees_itinerantes()), profil_(d.profil()) {}
  std::optional<std::filesystem::path> donnees_locales() const override { return locales_; }
  std::optional<std::filesystem::path> donnees_itinerantes() const override { return itinerantes_; }
  std::optional<std::filesystem::path> profil() const override { return profil_; }

 private:
  std::optional<std::filesystem::path> locales_, itinerantes_, profil_;
};

}  // namespace

void lancer_fil_maj(PoigneeRepeindre repeindre, const plateforme::Dossiers& dossiers) {
  lancer_fil("mises à jour", [repeindre = std::move(repeindre), figes = DossiersFiges(dossiers)]() mutable {
    // options points at the closure's own copy of the folders, which stays alive while the body
    // runs; the pointer must not be kept past the end of fil_maj.
    maj::OptionsFilMaj options{{maj::configuration_integree(), maj::client_maj_http(), requete_en_cours}, &figes};
    // When the program's path cannot be found, the field keeps its default and the thread still
    // runs.
    if (auto programme = plateforme::chemin_executable(); programme.ok()) options.executable = *programme;
    maj::fil_maj(std::move(repeindre), std::move(options));
  });
}

}  // namespace vartel::coquille
