/*
 * Stores yes-or-no check verdicts as small text files, one per subject, and registers the reading
 * and writing callbacks with the runner. A verdict counts only under the exact key it was written
 * with. Every failure to read comes back as no verdict.
 */
#include "donnees/verdict_isa.h"

#include "vartel/onnx/modele.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::coquille {

namespace {

constexpr std::size_t kTailleMax = 64 * 1024;

// The exact bytes of a file: key "k" with a true verdict gives "k\nverdict 1\n".
std::string contenu(const std::string& cle, bool conforme) {
  return cle + "\nverdict " + (conforme ? "1" : "0") + "\n";
}

}  // namespace

std::optional<std::filesystem::path> fichier_verdict_isa(const plateforme::Dossiers& dossiers, std::string_view sujet) {
  // The subject becomes part of a file name, so separators and dots are refused.
  if (sujet.empty() || sujet.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string_view::npos)
    return std::nullopt;
  auto cache = dossiers.cache();
  if (!cache) return std::nullopt;
  return *cache / "vartel" / ("verdict-" + std::string(sujet));
}

std::optional<bool> lire_verdict_isa(const std::filesystem::path& fichier, const std::string& cle) {
  if (cle.empty()) return std::nullopt;
  auto lu = plateforme::lire_fichier_regulier(fichier, kTailleMax);
  if (!lu.ok()) return std::nullopt;
  // The whole text is compared with both possible contents, so a cut file or another key matches
  // neither.
  for (bool conforme : {true, false})
    if (*lu == contenu(cle, conforme)) return conforme;
  return std::nullopt;
}

void garder_verdict_isa(const std::filesystem::path& fichier, const std::string& cle, bool conforme) {
  if (cle.empty() || !plateforme::creer_dossier_prive(fichier.parent_path()).ok()) return;
  plateforme::supprimer_temporaires_abandonnes(fichier.parent_path());  // writes cut short by a kill
  (void)plateforme::remplacer_fichier(fichier, contenu(cle, conforme));
}

void memoriser_verdict_isa(const plateforme::Dossiers& dossiers) {
  // Both callbacks hold `dossiers` by reference: it must outlive their last use.
  onnx::definir_memoire_verdict_isa(
      {[&dossiers](std::string_view sujet, const std::string& cle) -> std::optional<bool> {
         const auto f = fichier_verdict_isa(dossiers, sujet);
         return f ? lire_verdict_isa(*f, cle) : std::nullopt;
       },
       [&dossiers](std::string_view sujet, const std::string& cle, bool conforme) {
         if (const auto f = fichier_verdict_isa(dossiers, sujet)) garder_verdict_isa(*f, cle, conforme);
       }});
}

}  // namespace vartel::coquille
