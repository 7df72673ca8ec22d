/*
 * Draws the settings screen with ImGui and holds the rules behind it: which correction language
 * counts as chosen, and how the personal dictionary refuses repeats and stays sorted. On each call
 * ecran_reglages draws its sections from top to bottom out of LienReglages. Changes to the
 * language, the dictionary and progress sharing go to lien.modifier as small functions that edit a
 * ChampsReglages. Style examples take another path: they are loaded and saved per channel, while
 * the text being edited stays in EtatEcranReglages.
 */
#include "vartel/ecrans/ecran_reglages.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "dessin.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/corps_gestes.h"

namespace vartel::ecrans {

// ---- decisions

std::string_view langue_choisie(std::string_view langue) {
  // An empty or unknown setting reads as "auto", so choix_langue has exactly one choice lit. For
  // "fr" and "en" the result is a view into the argument and lives no longer than its characters.
  if (langue == "fr" || langue == "en") return langue;
  return "auto";
}

namespace {

bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
  // Sizes are in bytes; this test also keeps b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  // Only A to Z are folded, other bytes must match exactly: "Paris" equals "PARIS", but "É" and
  // "é" differ.
  auto bas = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (bas(static_cast<unsigned char>(a[i])) != bas(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Vide and DejaLa leave the list untouched. After Ajoute the whole list has been sorted again, so
// indexes taken before the call may point at other words.
AjoutMot ajouter_au_dictionnaire(std::vector<std::string>& dictionnaire, std::string_view saisie) {
  const std::string_view mot = core::rogner(saisie);
  if (mot.empty()) return AjoutMot::Vide;
  for (const auto& e : dictionnaire)
    if (egal_sans_casse_ascii(e, mot)) return AjoutMot::DejaLa;
  dictionnaire.emplace_back(mot);
  if (dictionnaire.size() >= 2) {
    std::vector<std::pair<std::string, std::string>> cles;
    // Keys are computed once per word rather than at each comparison. std::move is only a cast
    // here: the word leaves its slot when the pair is built, after minuscules has read it.
    for (auto& e : dictionnaire) cles.emplace_back(core::minuscules(e), std::move(e));
    std::stable_sort(cles.begin(), cles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < cles.size(); ++i) dictionnaire[i] = std::move(cles[i].second);
  }
  return AjoutMot::Ajoute;
}

void retirer_du_dictionnaire(std::vector<std::string>& dictionnaire, std::string_view mot) {
  // Matches byte for byte, unlike the duplicate test when adding, so pass the word as it is
  // stored.
  std::erase(dictionnaire, mot);
}

// ---- drawing

namespace {

void choix_langue(const Palette& palette, const LienReglages& lien) {
  titre_section("Langue de correction", palette);
  const std::pair<const char*, const char*> choix[] = {{"Automatique", "auto"}, {"Français", "fr"}, {"Anglais", "en"}};
  const std::string_view actuelle = langue_choisie(lien.langue_correction);
  bool premier = true;
  for (const auto& [libelle, valeur] : choix) {
    if (!premier) suivant_dans_rangee(largeur_bouton(libelle));
    premier = false;
    const bool choisi = actuelle == valeur;
    if (bouton_choix(libelle, choisi, palette) && !choisi)
      lien.modifier([v = std::string(valeur)](ChampsReglages& c) { c.langue_correction = v; });
    noter_widget(libelle);
  }
}

void soumettre_mot(const LienReglages& lien, std::string& saisie) {
  if (core::rogner(saisie).empty()) return;
  // The lambda holds saisie by reference, so modifier has to run it before returning, ahead of the
  // clear below. The field is emptied even when the word was already there.
  lien.modifier([&](ChampsReglages& c) { (void)ajouter_au_dictionnaire(c.dictionnaire, saisie); });
  saisie.clear();
}

void bloc_dictionnaire(const Palette& palette, const LienReglages& lien, std::string& saisie) {
  titre_section("Dictionnaire personnel", palette);
  texte_couleur("Vartel ne corrige jamais ces mots.", palette.texte);
  ImGui::SetNextItemWidth(220.0f);
  const ImGuiID cle = avant_champ("##dictionnaire");
  ImGui::InputTextWithHint("##dictionnaire", "Ajouter un mot", &saisie);
  apres_champ(cle);
  noter_widget("##dictionnaire");
  const bool entree = quitte_par_entree();
  ImGui::SameLine();
  const bool clic = bouton_accent("Ajouter", palette);
  noter_widget("Ajouter");
  // Both results are taken beforehand, so the button is still drawn on the frame where Enter
  // submits the word.
  if (entree || clic) soumettre_mot(lien, saisie);
}

void mots_dictionnaire(const Palette& palette, const LienReglages& lien) {
  // The removal waits until the loop is over, so the list is not edited while it is being walked.
  std::optional<std::string> a_retirer;
  for (std::size_t i = 0; i < lien.dictionnaire.size(); ++i) {
    const std::string libelle = lien.dictionnaire[i] + "  x";
    if (i > 0) suivant_dans_rangee(largeur_bouton(libelle));
    PorteeId id(static_cast<int>(i));
    if (bouton_choix(libelle, false, palette)) a_retirer = lien.dictionnaire[i];
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Retirer");
    noter_widget(libelle);
  }
  if (a_retirer) lien.modifier([&](ChampsReglages& c) { retirer_du_dictionnaire(c.dictionnaire, *a_retirer); });
}

void choix_canal_exemples(const Palette& palette, const LienReglages& lien, EtatEcranReglages& e) {
  titre_section("Exemples de style (Reformuler)", palette);
  const auto& canaux = choix_canaux();
  // The dictionary words above also use plain indexes as ids; this outer scope keeps the two rows
  // apart.
  PorteeId portee("canaux_exemples");
  for (std::size_t i = 0; i < canaux.size(); ++i) {
    if (i > 0) suivant_dans_rangee(largeur_bouton(canaux[i].libelle));
    PorteeId id(static_cast<int>(i));
    const bool choisi = canaux[i].valeur == e.canal;
    if (bouton_choix(canaux[i].libelle, choisi, palette) && !choisi) {
      // The order matters: the text is saved under the old channel before e.canal changes, then
      // replaced by the new channel's examples. Switching first would file it under the wrong
      // channel.
      lien.enregistrer_exemples(e.exemples, e.canal);
      e.canal = canaux[i].valeur;
      e.exemples = lien.charger_exemples(e.canal);
    }
    noter_widget(canaux[i].libelle);
  }
  champ_multiligne("##exemples", e.exemples, 5, "Un message à toi par ligne : Vartel imite ce style.");
  // IsItemDeactivated speaks of the last item submitted, so it must stay right after the field.
  // Saving happens on leaving the field, not at each keystroke.
  if (ImGui::IsItemDeactivated()) lien.enregistrer_exemples(e.exemples, e.canal);
}

void bloc_progression(const Palette& palette, const LienReglages& lien) {
  titre_section("Progression", palette);
  bool partager = lien.partager_progression;
  if (case_a_cocher("Partager ma progression", partager))
    lien.modifier([partager](ChampsReglages& c) { c.partager_progression = partager; });
  noter_widget("Partager ma progression");
  texte_couleur("Des compteurs de règles, jamais un texte : ils nourrissent ton espace sur " + std::string(lien.site) +
                    ".",
                palette.texte);
}

void bloc_mises_a_jour(const Palette& palette, const LienReglages& lien) {
  titre_section("Mises à jour", palette);
  texte_couleur("Version " + std::string(lien.version), palette.texte);
  suivant_dans_rangee(largeur_bouton("Rechercher les mises à jour"));
  if (bouton_accent("Rechercher les mises à jour", palette)) {
    lien.reveiller_maj();
    lien.poser_statut("Recherche des mises à jour...");
  }
  noter_widget("Rechercher les mises à jour");
}

}  // namespace

void ecran_reglages(const Palette& palette, const LienReglages& lien, EtatEcranReglages e,
                    const std::optional<Raccourci>& pression) {
  sections_raccourcis(palette, lien.raccourcis, e.captures, pression);
  espace(8.0f);
  choix_langue(palette, lien);
  espace(8.0f);
  bloc_dictionnaire(palette, lien, e.saisie_dictionnaire);
  mots_dictionnaire(palette, lien);
  espace(8.0f);
  choix_canal_exemples(palette, lien, e);
  espace(8.0f);
  bloc_progression(palette, lien);
  espace(8.0f);
  bloc_mises_a_jour(palette, lien);
}

}  // namespace vartel::ecrans
