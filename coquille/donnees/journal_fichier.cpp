#include "journal_fichier.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "vartel/core/revision.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFichier = "journal.json";

void dire(const std::string& detail) { std::fprintf(stderr, "journal : %s\n", detail.c_str()); }

// The stored records for a merge, or none when the file must not be replaced.
std::optional<std::vector<core::EntreePhrase>> stockees_pour_fusion(const fs::path& dossier) {
  fs::path fichier = dossier / kFichier;
  auto texte = plateforme::lire_fichier(fichier);
  if (!texte.ok() && texte.erreur().absent) return std::vector<core::EntreePhrase>{};
  if (texte.ok()) {
    auto lues = core::lire_journal_pour_fusion(*texte);
    if (lues.ok()) return std::move(*lues);
  }
  // The user's records are kept under another name rather than lost to the new ones.
  auto ecarte = plateforme::mettre_de_cote(fichier);
  if (!ecarte.ok()) {
    dire(std::string(kFichier) + " illisible et non mis de côté : " + ecarte.erreur());
    return std::nullopt;
  }
  dire(std::string(kFichier) + " illisible, gardé sous " + ecarte->string());
  return std::vector<core::EntreePhrase>{};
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
  auto texte = plateforme::lire_fichier(*garde.dossier / kFichier);
  if (!texte.ok()) return {};
  auto entrees = core::lire_journal(*texte);
  return entrees.ok() ? std::move(*entrees) : std::vector<core::JournalEntry>{};
}

std::vector<core::JournalEntry> charger_journal() { return charger_journal(init_verrou_journal()); }

std::vector<core::EntreePhrase> charger_journal_phrases(const fs::path& dossier) {
  auto texte = plateforme::lire_fichier(dossier / kFichier);
  if (!texte.ok()) return {};
  auto entrees = core::lire_journal_phrases(*texte);
  return entrees.ok() ? std::move(*entrees) : std::vector<core::EntreePhrase>{};
}

void ajouter_au_journal(VerrouJournal& verrou, std::span<const core::Explanation> retenues, std::string_view langue,
                        std::string_view texte) {
  auto garde = verrou.prendre();
  if (!garde.dossier) return;
  auto entrees = core::entries_from_explanations(retenues, langue, date_maintenant());
  if (entrees.empty()) return;
  const fs::path& dossier = *garde.dossier;
  auto stockees = stockees_pour_fusion(dossier);
  if (!stockees) return;
  std::vector<core::EntreePhrase> nouvelles;
  nouvelles.reserve(entrees.size());
  for (const auto& e : entrees) nouvelles.push_back(core::with_context_phrase(e, texte));
  auto journal = core::fusionner_journal(std::move(*stockees), nouvelles);
  if (auto cree = plateforme::creer_dossier_prive(dossier); !cree.ok()) {
    dire(cree.erreur());
    return;
  }
  if (auto ecrit = plateforme::remplacer_fichier(dossier / kFichier, core::ecrire_journal(journal)); !ecrit.ok())
    dire(ecrit.erreur());
}

void ajouter_au_journal(std::span<const core::Explanation> retenues, std::string_view langue, std::string_view texte) {
  ajouter_au_journal(init_verrou_journal(), retenues, langue, texte);
}

}  // namespace vartel::coquille
