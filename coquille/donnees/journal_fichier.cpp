#include "donnees/journal_fichier.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "vartel/base/diagnostic.h"
#include "vartel/core/revision.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFichier = "journal.json";
constexpr const char* kVerrou = "journal.verrou";

// Never through a link (another user's journal is not ours to merge), never waiting.
Resultat<std::string, plateforme::ErreurLecture> lire(const fs::path& fichier) {
  return plateforme::lire_fichier_regulier(fichier, core::JOURNAL_OCTETS_MAX);
}

// The stored records for a merge, or none when the file must not be replaced.
std::optional<std::vector<core::EntreePhrase>> stockees_pour_fusion(const fs::path& dossier) {
  fs::path fichier = dossier / kFichier;
  // A file written over the unreadable one before it could be set aside is read in turn.
  for (int essai = 0; essai < 3; ++essai) {
    auto texte = lire(fichier);
    if (!texte.ok() && texte.erreur().absent) return std::vector<core::EntreePhrase>{};
    if (texte.ok()) {
      auto lues = core::lire_journal_pour_fusion(*texte);
      if (lues.ok()) return std::move(*lues);
    }
    // The user's records (or whatever a link pointed at) are kept under another name rather
    // than lost to the new ones or merged into them.
    signaler("journal", plateforme::ecarter_illisible(fichier));
    if (!plateforme::existe_sans_suivre(fichier)) return std::vector<core::EntreePhrase>{};
  }
  return std::nullopt;
}

// The mutex keeps this process's threads apart; other processes (a second instance, a
// hand-off launch) merge into the same file, so the whole read-merge-write also holds a file
// lock, waited for a bounded time (the window's thread appends). Held elsewhere past that:
// Occupe, the records wait. A lock that cannot be taken at all does not stop the merge: the
// new records are not dropped for a lock.
struct VerrouEntreProcessus {
  bool occupe = false;
  std::unique_ptr<plateforme::VerrouTenu> verrou;
};

VerrouEntreProcessus verrouiller_entre_processus(const fs::path& dossier, std::chrono::milliseconds attente) {
  auto issue = plateforme::verrous_systeme().attendre_au_plus(dossier / kVerrou, attente);
  using Genre = plateforme::IssueVerrou::Genre;
  if (issue.genre == Genre::Occupe) return {true, nullptr};
  if (issue.genre != Genre::Tenu) signaler("journal", std::string(kVerrou) + " : " + issue.detail);
  return {false, std::move(issue.verrou)};
}

void dire_refusees(std::size_t refusees) {
  for (std::size_t i = 0; i < refusees; ++i)
    signaler("journal", "une correction de plus de " + std::to_string(core::JOURNAL_OCTETS_MAX >> 20) +
                            " Mio ne tient pas dans le journal : elle n'y est pas notée");
}

}  // namespace

double date_journal(std::chrono::system_clock::time_point instant) {
  auto depuis_unix = std::chrono::duration<double>(instant.time_since_epoch()).count();
  if (depuis_unix < 0) return 0.0;
  return depuis_unix - core::EPOQUE_JOURNAL_UNIX;
}

double date_maintenant() { return date_journal(std::chrono::system_clock::now()); }

std::vector<core::JournalEntry> charger_journal(VerrouJournal& verrou) {
  auto garde = verrou.prendre();
  if (!garde.dossier) return {};
  auto texte = lire(*garde.dossier / kFichier);
  if (!texte.ok()) return {};
  auto entrees = core::lire_journal(*texte);
  return entrees.ok() ? std::move(*entrees) : std::vector<core::JournalEntry>{};
}

std::vector<core::JournalEntry> charger_journal() { return charger_journal(init_verrou_journal()); }

std::vector<core::EntreePhrase> charger_journal_phrases(const fs::path& dossier) {
  auto texte = lire(dossier / kFichier);
  if (!texte.ok()) return {};
  auto entrees = core::lire_journal_phrases(*texte);
  return entrees.ok() ? std::move(*entrees) : std::vector<core::EntreePhrase>{};
}

std::optional<std::string> ajouter_au_journal(VerrouJournal& verrou, std::span<const core::Explanation> retenues,
                                              std::string_view langue, std::string_view texte,
                                              std::chrono::milliseconds attente) {
  auto garde = verrou.prendre();
  if (!garde.dossier) return std::nullopt;
  auto entrees = core::entries_from_explanations(retenues, langue, date_maintenant());
  // Records kept from an append that could not write go first, in their order.
  std::vector<core::EntreePhrase>& nouvelles = garde.en_attente;
  for (const auto& e : entrees) nouvelles.push_back(core::with_context_phrase(e, texte));
  if (nouvelles.empty()) return std::nullopt;
  const fs::path& dossier = *garde.dossier;
  if (auto cree = plateforme::creer_dossier_prive(dossier); !cree.ok()) {
    signaler("journal", cree.erreur());
    nouvelles.clear();
    return std::nullopt;
  }
  auto entre_processus = verrouiller_entre_processus(dossier, attente);
  if (entre_processus.occupe) return std::string(kJournalOccupe);
  auto stockees = stockees_pour_fusion(dossier);
  if (!stockees) {
    nouvelles.clear();
    return std::nullopt;
  }
  auto fusion = core::fusionner_journal(std::move(*stockees), nouvelles);
  dire_refusees(fusion.refusees);
  const bool rien_de_neuf = fusion.refusees == nouvelles.size();
  nouvelles.clear();
  if (rien_de_neuf) return std::nullopt;
  if (auto ecrit = plateforme::remplacer_fichier(dossier / kFichier, core::ecrire_journal(fusion.entrees)); !ecrit.ok())
    signaler("journal", ecrit.erreur());
  return std::nullopt;
}

std::optional<std::string> ajouter_au_journal(std::span<const core::Explanation> retenues, std::string_view langue,
                                              std::string_view texte) {
  return ajouter_au_journal(init_verrou_journal(), retenues, langue, texte);
}

}  // namespace vartel::coquille
