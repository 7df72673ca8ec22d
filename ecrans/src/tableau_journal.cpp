/*
 * Builds the journal's dashboard in two steps: a plan, which is a flat list of pieces made without
 * any ImGui call, then a loop that draws the pieces in order. A piece can ask to continue the row
 * of the one before it, so the order of insertion is the layout. Sections without data are left
 * out of the plan. The row of buttons is drawn separately and reports its click as an action.
 */
#include "vartel/ecrans/tableau_journal.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "dessin.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"

namespace vartel::ecrans {

namespace {

constexpr std::size_t kReglesFrequentes = 10;
constexpr std::size_t kDernieresCorrections = 20;

using Genre = PieceTableau::Genre;
using Teinte = PieceTableau::Teinte;

// The flags are positional: bold, small, same row. A call ending in false, true, true gives a
// small regular piece that continues the current row.
PieceTableau texte(std::string t, Teinte teinte = Teinte::Texte, bool gras = false, bool petit = false,
                   bool meme_rangee = false) {
  return PieceTableau{Genre::Texte, std::move(t), teinte, gras, petit, meme_rangee};
}
PieceTableau titre(std::string t) { return PieceTableau{Genre::Titre, std::move(t), Teinte::Accent, true, true, false}; }
PieceTableau separateur() { return PieceTableau{Genre::Separateur, {}, Teinte::Texte, false, false, false}; }

std::string regle_et_compte(std::string_view regle, std::uint64_t compte) {
  return std::string(regle) + " (" + std::to_string(compte) + "x)";
}

// before (struck) -> after
void avant_apres(std::vector<PieceTableau>& plan, const std::string& avant, const std::string& apres) {
  // Only the struck text starts a row, so a caller can append more pieces to the same row, as the
  // latest corrections do with the rule's name.
  plan.push_back(PieceTableau{Genre::Barre, avant, Teinte::Texte, false, false, false});
  plan.push_back(texte("->", Teinte::AccentClair, false, false, true));
  plan.push_back(texte(apres, Teinte::Texte, false, false, true));
}

}  // namespace

SourceMaitrise maitrise_appareil(const core::MasterySummary& resume) {
  return SourceMaitrise{SourceMaitrise::Genre::Appareil, resume.rules, resume.mastered, resume.share};
}

// The switch has no default, which lets a compiler warn about an unhandled trend; a value outside
// the enumeration falls through to "stable".
std::string_view mot_tendance(core::Trend tendance) {
  switch (tendance) {
    case core::Trend::Quiet: return "acquise";
    case core::Trend::Decreasing: return "recule";
    case core::Trend::Flat: return "stable";
    case core::Trend::Increasing: return "revient";
  }
  return "stable";
}

std::int64_t pourcentage(double part) {
  // NaN passes through clamp unchanged, and converting it to an integer would be undefined, so it
  // is caught first.
  if (std::isnan(part)) return 0;
  // Clamping before the conversion also bounds infinities. A share of 0.125 gives 12.5 and rounds
  // to 13, while 1.2 gives 100.
  const double centieme = std::clamp(part * 100.0, 0.0, 100.0);
  return static_cast<std::int64_t>(std::round(centieme));
}

// For an account share of 0.25 with 3 rules out of 12, the text is "25 % des règles maîtrisées de
// ton compte (3 sur 12)". Without a source it is empty, and the plan then adds no piece for it.
std::string ligne_maitrise(const SourceMaitrise& m) {
  if (m.genre == SourceMaitrise::Genre::Aucune) return {};
  const char* source = m.genre == SourceMaitrise::Genre::Compte ? "de ton compte" : "sur cet appareil";
  return std::to_string(pourcentage(m.part)) + " % des règles maîtrisées " + source + " (" +
         std::to_string(m.maitrisees) + " sur " + std::to_string(m.regles) + ")";
}

std::string semaines_en_texte(const std::array<std::uint32_t, 8>& semaines) {
  std::string t;
  for (std::uint32_t n : semaines) {
    // An empty string can only mean the first number, since even a zero adds a character: weeks
    // without corrections stay visible as "0".
    if (!t.empty()) t += ' ';
    t += std::to_string(n);
  }
  return t;
}

std::vector<PieceTableau> plan_tableau(std::span<const core::JournalEntry> entrees,
                                       std::span<const core::RuleTrend> tendances, const SourceMaitrise& maitrise,
                                       std::span<const core::WeekGroup> semaine) {
  std::vector<PieceTableau> plan;
  // Summary: mastery and trends.
  if (!entrees.empty() || maitrise.genre == SourceMaitrise::Genre::Compte) {
    // Account mastery is enough to open this section over an empty journal; mastery from the
    // device is not.
    plan.push_back(titre("Tableau de bord"));
    if (maitrise.genre != SourceMaitrise::Genre::Aucune) plan.push_back(texte(ligne_maitrise(maitrise), Teinte::Texte, true));
    for (const core::RuleTrend& t : tendances) {
      // Three pieces form one row per rule: name and count, trend word, then the weekly counts in
      // small type.
      plan.push_back(texte(regle_et_compte(t.rule, t.count)));
      plan.push_back(texte(std::string(mot_tendance(t.trend)), Teinte::AccentClair, true, false, true));
      plan.push_back(texte(semaines_en_texte(t.weeks), Teinte::Accent, false, true, true));
    }
    plan.push_back(separateur());
  }
  // The week's groups.
  if (!semaine.empty()) {
    plan.push_back(titre("Ta semaine"));
    for (const core::WeekGroup& g : semaine) {
      plan.push_back(texte(regle_et_compte(g.rule, g.count), Teinte::Texte, true));
      avant_apres(plan, g.before, g.after);
      if (!g.why.empty()) plan.push_back(texte(g.why, Teinte::Accent, false, true));
      plan.push_back(PieceTableau{Genre::Espace, {}, Teinte::Texte, false, false, false});
    }
    plan.push_back(separateur());
  }
  // Most frequent rules of the whole journal.
  const auto frequentes = core::rule_counts(entrees, kReglesFrequentes);
  if (!frequentes.empty()) {
    plan.push_back(titre("Tes règles les plus fréquentes"));
    for (const core::RuleCount& r : frequentes) plan.push_back(texte(std::to_string(r.count) + "  " + r.rule));
    plan.push_back(separateur());
  }
  // Latest corrections, newest first.
  if (!entrees.empty()) {
    plan.push_back(titre("Dernières corrections"));
    const std::size_t n = std::min(entrees.size(), kDernieresCorrections);
    for (std::size_t i = 0; i < n; ++i) {
      // Reads from the back, so entries are expected oldest first. With 25 entries, n is 20 and
      // the indexes run from 24 down to 5; i stays below the size, so the unsigned subtraction
      // cannot wrap.
      const core::JournalEntry& e = entrees[entrees.size() - 1 - i];
      avant_apres(plan, e.before, e.after);
      plan.push_back(texte(e.rule, Teinte::Accent, false, true, true));
    }
  }
  return plan;
}

void tableau_de_bord(const Palette& palette, std::span<const core::JournalEntry> entrees,
                     std::span<const core::RuleTrend> tendances, const SourceMaitrise& maitrise,
                     std::span<const core::WeekGroup> semaine) {
  // The empty-journal message does not end the drawing: account mastery and the week's groups can
  // still follow it.
  if (entrees.empty()) texte_couleur(kJournalVide, palette.texte);
  const auto plan = plan_tableau(entrees, tendances, maitrise, semaine);
  float ascent_rangee = 0.0f;  // of the font that began the row being drawn
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PieceTableau& p = plan[i];
    PorteeId id(static_cast<int>(i));
    const Couleur couleur = p.teinte == Teinte::Accent        ? palette.accent
                            : p.teinte == Teinte::AccentClair ? palette.accent_clair
                                                              : palette.texte;
    const Face face = p.gras ? Face::Grasse : Face::Reguliere;
    const float taille = p.petit ? kTaillePetite : kTailleCorps;
    switch (p.genre) {
      case Genre::Titre: titre_section(p.texte, palette); break;
      case Genre::Separateur: ImGui::Separator(); break;
      case Genre::Espace: espace(4.0f); break;
      case Genre::Barre:
      case Genre::Texte: {
        ImFont* f = police(face, taille);
        // Pushed before the width is measured, so that the row test uses the font the piece is
        // drawn in.
        ImGui::PushFont(f);
        // The row test runs only for pieces that ask to continue. When it refuses, the piece is
        // treated as the start of a new row.
        const bool a_la_suite = p.meme_rangee && suivant_dans_rangee(ImGui::CalcTextSize(p.texte.c_str()).x);
        if (a_la_suite) {
          // Pieces of a row share the baseline of its first one (a small piece is no exponent).
          // Ascents are in the atlas' pixels, which the global scale turns into points.
          ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                               std::max(0.0f, ascent_rangee - f->Ascent) * ImGui::GetIO().FontGlobalScale);
        } else {
          // Only a piece that starts a row sets the reference. If it is 15 and the next font's
          // ascent is 11, that piece moves down by 4 at scale 1; a taller font is not moved up,
          // because the difference stops at 0.
          ascent_rangee = f->Ascent;
        }
        if (p.genre == Genre::Barre) {
          texte_barre(p.texte, couleur);
        } else {
          // A piece that starts its own line wraps at the edge instead of being cut off there.
          texte_couleur(p.texte, couleur, face, taille);
        }
        ImGui::PopFont();
        break;
      }
    }
  }
}

// Returns the action clicked in this frame, or Aucune, so the caller must act on it at once.
ActionJournal boutons_journal(const Palette& palette) {
  ActionJournal action = ActionJournal::Aucune;
  const std::pair<const char*, ActionJournal> boutons[] = {
      {"Réviser", ActionJournal::Reviser}, {"Réglages", ActionJournal::Reglages}, {"Fermer", ActionJournal::Fermer}};
  bool premier = true;
  // Inside the loop `libelle` is the button's text and hides the function of the same name.
  for (const auto& [libelle, valeur] : boutons) {
    if (!premier) ImGui::SameLine();
    premier = false;
    if (bouton_accent(libelle, palette)) action = valeur;
    noter_widget(libelle);
  }
  return action;
}

}  // namespace vartel::ecrans
