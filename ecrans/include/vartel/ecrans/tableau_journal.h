#pragma once
// The journal view's body (mastery, trends, the week, frequent rules, latest corrections)
// and its footer. The body only reads; it is laid out as a plan of lines first, so the
// figures can be checked without a display.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/core/journal.h"
#include "vartel/core/statistiques.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

inline constexpr const char* kJournalVide = "Pas encore de leçon : chaque faute corrigée par Vartel s'inscrit ici.";

// Where the mastery figure comes from: the account's answer, this device's journal, or
// nowhere (no line). Counts as the source gave them.
struct SourceMaitrise {
  enum class Genre { Aucune, Compte, Appareil };
  Genre genre = Genre::Aucune;
  std::uint64_t regles = 0;
  std::uint64_t maitrisees = 0;
  double part = 0.0;
};
SourceMaitrise maitrise_appareil(const core::MasterySummary& resume);

// ---- decisions and texts

std::string_view mot_tendance(core::Trend tendance);
// The share as a whole percent, half away from zero, clamped to 0..100 before any integer
// conversion; not a number gives 0.
std::int64_t pourcentage(double part);
// "42 % des règles maîtrisées de ton compte (5 sur 12)"; empty for `Aucune`.
std::string ligne_maitrise(const SourceMaitrise& maitrise);
// "0 1 0 2 0 0 3 1"
std::string semaines_en_texte(const std::array<std::uint32_t, 8>& semaines);

// One piece of the body. Pieces with `meme_rangee` follow the previous one on its row
// while it fits.
struct PieceTableau {
  enum class Genre { Titre, Texte, Barre, Separateur, Espace };
  enum class Teinte { Texte, Accent, AccentClair };
  Genre genre = Genre::Texte;
  std::string texte;
  Teinte teinte = Teinte::Texte;
  bool gras = false;
  bool petit = false;
  bool meme_rangee = false;
  bool operator==(const PieceTableau&) const = default;
};

// The body's pieces in drawing order. `semaine` is the week's groups of the frame.
std::vector<PieceTableau> plan_tableau(std::span<const core::JournalEntry> entrees,
                                       std::span<const core::RuleTrend> tendances, const SourceMaitrise& maitrise,
                                       std::span<const core::WeekGroup> semaine);

// ---- drawing

// The body, preceded by the empty-journal text when there is no entry; the caller puts it
// in the view's scroll area.
void tableau_de_bord(const Palette& palette, std::span<const core::JournalEntry> entrees,
                     std::span<const core::RuleTrend> tendances, const SourceMaitrise& maitrise,
                     std::span<const core::WeekGroup> semaine);

// The footer: "Réviser" and "Réglages" ask for a view, "Fermer" for the hide.
enum class ActionJournal { Aucune, Reviser, Reglages, Fermer };
ActionJournal boutons_journal(const Palette& palette);

}  // namespace vartel::ecrans
