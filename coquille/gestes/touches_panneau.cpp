/*
 * Decides from one frame's key events whether the panel's validate or close key was pressed, and
 * reads and stores those two keys in the settings. A configured key is matched by
 * raccourci_presse, while an unset one leaves the built-in test in force. Stored text that does
 * not read counts as unset, so it also brings the built-in key back.
 */
#include "gestes/touches_panneau.h"

#include "donnees/reglages.h"

namespace vartel::coquille {

using namespace plateforme;

namespace {

// Only these keys act in the panel: letters, digits, F1 to F12, Enter and Escape.
bool touche_de_panneau(std::string_view code) {
  if (code == "Enter" || code == "Escape") return true;
  auto i = index_touche(code);  // the table starts with letters, digits, F1 to F12
  // 26 letters, 10 digits and 12 function keys make 48, so indexes 0 to 47 pass; this depends on
  // the order of the table.
  return i && *i < 48;
}

std::optional<Raccourci> lire_optionnel(const std::optional<std::string>& texte) {
  return texte ? lire_raccourci(*texte) : std::nullopt;
}

}  // namespace

TouchesPanneau lire_touches_panneau(const std::optional<std::string>& valider, const std::optional<std::string>& fermer) {
  return {lire_optionnel(valider), lire_optionnel(fermer)};
}

TouchesPanneau touches_panneau_actuelles() {
  auto garde = verrouiller_reglages();
  return lire_touches_panneau(garde.reglages.touche_valider, garde.reglages.touche_fermer);
}

void poser_touche_panneau(MagasinReglages& reglages, bool valider, const std::optional<Raccourci>& touche) {
  reglages.modifier([&](Reglages& r) {
    auto& champ = valider ? r.touche_valider : r.touche_fermer;
    if (touche) champ = ecrire_raccourci(*touche);
    else champ.reset();
  });
}

bool raccourci_presse(const std::vector<EvenementTouche>& evenements, const Raccourci& raccourci) {
  // Only the stored key is translated; an event must itself carry the code "Enter" to match.
  std::string voulu = raccourci.touche == "NumpadEnter" ? "Enter" : raccourci.touche;
  if (!touche_de_panneau(voulu)) return false;
  for (const auto& e : evenements)
    if (e.presse && touche_de_panneau(e.code) && e.code == voulu && e.modificateurs == raccourci.modificateurs)
      return true;
  return false;
}

bool touche_valider_pressee(const std::vector<EvenementTouche>& evenements, const TouchesPanneau& touches) {
  if (touches.valider) return raccourci_presse(evenements, *touches.valider);
  // Looser than a configured key: either Ctrl or Shift is enough and further modifiers are
  // ignored, so Ctrl+Alt+Enter validates too.
  for (const auto& e : evenements)
    if (e.presse && e.code == "Enter" && (e.modificateurs & (MOD_CTRL | MOD_SHIFT))) return true;
  return false;
}

bool touche_fermer_pressee(const std::vector<EvenementTouche>& evenements, const TouchesPanneau& touches) {
  if (touches.fermer) return raccourci_presse(evenements, *touches.fermer);
  // Modifiers are not looked at, so Shift+Escape closes as well.
  for (const auto& e : evenements)
    if (e.presse && e.code == "Escape") return true;
  return false;
}

std::optional<EvenementTouche> capturer_raccourci(const std::vector<EvenementTouche>& evenements) {
  for (const auto& e : evenements)
    if (e.presse) return e;
  return std::nullopt;
}

}  // namespace vartel::coquille
