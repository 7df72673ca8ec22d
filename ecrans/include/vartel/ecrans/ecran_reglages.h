#pragma once
// The settings view's body: shortcuts and panel keys, correction language, personal
// dictionary, style examples, progress sharing, update check. The shell lends the frame's
// settings values and one way to change them (under the settings lock, then saved).
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/core/requete.h"
#include "vartel/ecrans/captures_raccourcis.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

// ---- decisions

// "fr" and "en" are themselves, any other text is "auto".
std::string_view langue_choisie(std::string_view langue_correction);

enum class AjoutMot { Vide, DejaLa, Ajoute };
// The word trimmed; refused when an entry of the same length equals it with ASCII letters
// compared without case; otherwise appended, then the list stably sorted by its lowercase
// form compared byte by byte.
AjoutMot ajouter_au_dictionnaire(std::vector<std::string>& dictionnaire, std::string_view saisie);
// Every entry exactly equal to `mot`.
void retirer_du_dictionnaire(std::vector<std::string>& dictionnaire, std::string_view mot);

// ---- what the shell lends

// The settings fields the screen changes, lent for one change.
struct ChampsReglages {
  std::string& langue_correction;
  std::vector<std::string>& dictionnaire;
  bool& partager_progression;
};

struct LienReglages {
  LienRaccourcis raccourcis;
  // Values of the frame's settings copy.
  std::string_view langue_correction;
  std::span<const std::string> dictionnaire;
  bool partager_progression = false;
  std::string_view version;
  std::string_view site;  // the service's public web site
  // The common save step: runs the change under the settings lock, then saves.
  std::function<void(const std::function<void(ChampsReglages&)>&)> modifier;
  std::function<void(std::string_view editeur, core::Channel canal)> enregistrer_exemples;
  std::function<std::string(core::Channel canal)> charger_exemples;
  std::function<void()> reveiller_maj;
  std::function<void(std::string)> poser_statut;  // the window's status line
};

// The view state's fields.
struct EtatEcranReglages {
  std::string& saisie_dictionnaire;
  std::string& exemples;
  core::Channel& canal;
  CapturesReglages captures;
};

// ---- drawing

// The seven sections, every frame while the view shows. `pression` is the frame's first
// key press (premiere_pression).
void ecran_reglages(const Palette& palette, const LienReglages& lien, EtatEcranReglages etat,
                    const std::optional<Raccourci>& pression);

}  // namespace vartel::ecrans
