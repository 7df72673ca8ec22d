// Sections: choice tables · decisions · widget recorder · bodies.
#include "vartel/ecrans/corps_gestes.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>

#include "vartel/core/unicode.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/texte_riche.h"
#include "dessin.h"

namespace vartel::ecrans {

// ---- choice tables

const std::vector<Choix<core::Lang>>& choix_cibles() {
  using core::Lang;
  // Built once, on the first call, and returned by reference afterwards. The order here is the
  // order of the buttons, and rangee_choix reads the first entry without a check, so the table
  // must keep at least one.
  static const std::vector<Choix<Lang>> t = {{"Français", Lang::Fr}, {"English", Lang::En},  {"Espagnol", Lang::Es},
                                             {"Allemand", Lang::De}, {"Italien", Lang::It}, {"Portugais", Lang::Pt}};
  return t;
}

const std::vector<Choix<core::Tone>>& choix_tons() {
  using core::Tone;
  // "Mail" and "Slack" also stand in the channel table, and corps_reformuler draws both rows. Each
  // row opens its scope with its first label, so "Plus court" and "WhatsApp" must stay different.
  static const std::vector<Choix<Tone>> t = {{"Plus court", Tone::Shorter}, {"Plus direct", Tone::Direct},
                                             {"Mail", Tone::Email},         {"Slack", Tone::Slack},
                                             {"Formel", Tone::Formel},      {"Décontracté", Tone::Decontracte}};
  return t;
}

const std::vector<Choix<core::Channel>>& choix_canaux() {
  using core::Channel;
  static const std::vector<Choix<Channel>> t = {
      {"WhatsApp", Channel::Whatsapp}, {"Slack", Channel::Slack}, {"Mail", Channel::Mail}, {"Libre", Channel::Libre}};
  return t;
}

// ---- decisions

EffetChoix effet_choix(bool deja_choisi, bool en_cours, bool relancer_deja) {
  // A click on the value already chosen changes nothing and lets an earlier restart request
  // through untouched.
  if (deja_choisi) return {false, relancer_deja};
  // A new value asks for a restart only when work is under way: with en_cours true and
  // relancer_deja false the result is {true, true}, with both false it is {true, false}.
  return {true, relancer_deja || en_cours};
}

bool resultat_complet(std::string_view resultat, bool requete_en_cours) { return !resultat.empty() && !requete_en_cours; }

OffrePied offre_pied_traduire(bool complet, bool erreur, bool depuis_capture) {
  // The first offer needs a finished text, no error and a capture as source. The second needs only
  // the finished text, so it stays when an error came with it.
  return {complet && !erreur && depuis_capture, complet};
}

// Stricter than resultat_complet: text left by a request that ended in error is refused here,
// though it counts as complete there.
bool remplacer_corriger_permis(std::string_view resultat, bool requete_en_cours, bool erreur) {
  return !resultat.empty() && !requete_en_cours && !erreur;
}

// The three flags are worked out separately. Partial text during a request gives only `resultat`;
// a finished text without changes gives `resultat` and `aucune_faute` together.
AffichageCorriger affichage_corriger(std::string_view resultat, bool requete_en_cours, bool erreur,
                                     bool changements_vides) {
  AffichageCorriger a;
  // Only a running request is "en cours": an ended one without text is an error, shown below.
  a.en_cours_texte = resultat.empty() && !erreur && requete_en_cours;
  a.resultat = !resultat.empty();
  // An empty list of changes proves nothing by itself, since it is also empty before any text has
  // come. Hence the tests on the request, the error and the text.
  a.aucune_faute = !requete_en_cours && !erreur && changements_vides && !resultat.empty();
  return a;
}

// Gives the question as its own string, so the caller may clear the input field afterwards.
// Nothing is returned for an input that is empty once trimmed, or while a request runs.
std::optional<std::string> question_a_envoyer(std::string_view saisie, bool requete_en_cours) {
  std::string_view question = core::rogner(saisie);
  if (question.empty() || requete_en_cours) return std::nullopt;
  return std::string(question);
}

// Turns the displayed conversation into the one that is sent, in the same order. Some elements
// give no item, so positions in the two lists do not correspond.
std::vector<core::HistoryItem> historique_envoye(const std::vector<ElementQuestion>& historique) {
  std::vector<core::HistoryItem> items;
  for (const ElementQuestion& e : historique) {
    switch (e.genre) {
      case ElementQuestion::Genre::Question:
        items.emplace_back(std::string(e.texte), core::HistoryRole::User);
        break;
      case ElementQuestion::Genre::Reponse:
        // An answer still without text, such as one that is being waited for, is left out rather
        // than sent as an empty turn.
        if (!e.texte.empty()) items.emplace_back(std::string(e.texte), core::HistoryRole::Assistant);
        break;
      case ElementQuestion::Genre::Conjugaison:
        // The forms themselves are not sent, only a sentence naming the verb: for "prendre" it
        // reads "(Tableau de conjugaison de prendre affiché.)".
        if (e.table)
          items.emplace_back("(Tableau de conjugaison de " + e.table->infinitive + " affiché.)",
                             core::HistoryRole::Assistant);
        break;
      case ElementQuestion::Genre::Autre:
        break;
    }
  }
  return items;
}

// The view returned points either into `reponse` or to a literal, so it is valid as long as the
// caller's text is.
std::string_view attente_reponse(std::string_view reponse, bool requete_en_cours) {
  if (!reponse.empty()) return reponse;
  return requete_en_cours ? std::string_view("...") : std::string_view();
}

// Two tenses per row, rounded up: 5 tenses give (5 + 1) / 2 = 3 rows, 4 give 2, and an empty table
// gives 0.
std::size_t rangees_conjugaison(const core::ConjugationTable& table) { return (table.table.size() + 1) / 2; }

// ---- widget recorder

namespace {
// Null means that nothing is recorded. The vector belongs to whoever passed it to
// enregistrer_widgets.
std::vector<WidgetNote>* g_notes = nullptr;
}

// Only the pointer is kept, so the vector must outlive the recording; pass null before it is
// destroyed.
void enregistrer_widgets(std::vector<WidgetNote>* notes) { g_notes = notes; }

void noter_widget(std::string_view libelle) {
  if (!g_notes) return;
  // These are the screen corners of the last item submitted, so a call belongs right after its
  // widget: another item drawn in between would have its own rectangle recorded under this label.
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  g_notes->push_back({std::string(libelle), a.x, a.y, b.x, b.y});
}

// ---- bodies

namespace {

// Draws one button per entry and returns true only when the value changed. A restart is reported
// apart, through `relancer`, because a new choice does not imply one.
template <class T>
bool rangee_choix(const std::vector<Choix<T>>& table, std::optional<T>& valeur, bool en_cours, bool& relancer,
                  const Palette& palette) {
  bool change = false;
  PorteeId portee(table.front().libelle);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The width of the coming button decides whether it stays on the row. The first is skipped
    // because the item before it belongs to something else.
    if (i > 0) suivant_dans_rangee(largeur_bouton(table[i].libelle));
    // With no value yet, no button is shown as chosen.
    const bool choisi = valeur && *valeur == table[i].valeur;
    PorteeId id(static_cast<int>(i));
    bool clic = bouton_choix(table[i].libelle, choisi, palette);
    noter_widget(table[i].libelle);
    if (!clic) continue;
    // `relancer` goes in and comes back out, so a request raised earlier in the frame, by another
    // row for instance, is not lost.
    EffetChoix effet = effet_choix(choisi, en_cours, relancer);
    relancer = effet.relancer;
    if (effet.change) {
      // Buttons already drawn this frame keep their old look. Going from the first entry to the
      // fourth still shows the first as chosen until the next frame.
      valeur = table[i].valeur;
      change = true;
    }
  }
  return change;
}

}  // namespace

void corps_corriger_saisie(std::string& texte, bool& focus_saisie) {
  // The focus call aims at the next widget, so it must come before the field. The flag is lowered
  // at once, otherwise the field would take the keyboard back at every frame.
  if (focus_saisie) {
    ImGui::SetKeyboardFocusHere();
    focus_saisie = false;
  }
  champ_multiligne("##saisie_corriger", texte, 8, "Ctrl+V");
}

void corps_corriger_resultat(const Palette& palette, std::string_view resultat,
                             const std::vector<core::Explanation>& changements, bool requete_en_cours,
                             const std::optional<std::string>& erreur) {
  // All the choices about what to show are made in affichage_corriger, which draws nothing; the
  // lines below only follow its flags.
  const AffichageCorriger a = affichage_corriger(resultat, requete_en_cours, erreur.has_value(), changements.empty());
  if (a.en_cours_texte) texte_couleur("Correction en cours...", palette.texte, Face::Oblique);
  if (a.resultat) texte_couleur(resultat, palette.texte);
  if (a.aucune_faute) texte_couleur("Aucune faute.", palette.accent, Face::Reguliere, kTaillePetite);
  // Without changes the separator is not drawn either.
  if (changements.empty()) return;
  espace(8.0f);
  ImGui::Separator();
  for (std::size_t i = 0; i < changements.size(); ++i) {
    const core::Explanation& e = changements[i];
    // The index separates the rows, as two corrections may carry the same words.
    PorteeId id(static_cast<int>(i));
    texte_barre(e.before, palette.texte);
    // The strike line goes straight to the draw list and is not an item, so the last item is still
    // the struck text and the arrow is placed against its right edge.
    suivant_dans_rangee(ImGui::CalcTextSize("->").x);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.accent_clair.vec4());
    ImGui::TextUnformatted("->");
    ImGui::PopStyleColor();
    // The bold font is pushed before the measure below, because CalcTextSize uses the current
    // font. Measured in the regular one, a wide word could be judged to fit and then overflow the
    // row.
    ImGui::PushFont(police(Face::Grasse));
    suivant_dans_rangee(ImGui::CalcTextSize(e.after.c_str()).x);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.texte.vec4());
    ImGui::TextUnformatted(e.after.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!e.why.empty()) texte_couleur(e.why, palette.accent, Face::Reguliere, kTaillePetite);
  }
}

namespace {

// Result area of translate and rephrase.
void resultat_ou_attente(const Palette& palette, std::string_view resultat, bool requete_en_cours,
                         const std::optional<std::string>& erreur, std::string_view pendant, std::string_view avant) {
  // An error also takes this branch, even with no text, so that neither the waiting line nor the
  // initial hint appears next to an error message. Partial text stays visible above the error.
  if (!resultat.empty() || erreur)
    texte_couleur(core::rogner(resultat), palette.texte);
  else
    texte_couleur(requete_en_cours ? pendant : avant, palette.texte, Face::Oblique);
  if (erreur) texte_couleur(*erreur, palette.accent_clair);
}

}  // namespace

void corps_traduire(const Palette& palette, std::string& texte, bool depuis_capture, std::optional<core::Lang>& cible,
                    std::string_view resultat, bool requete_en_cours, const std::optional<std::string>& erreur,
                    bool en_cours, bool& relancer, const std::function<void(core::Lang)>& enregistrer) {
  titre_section("Traduire vers", palette);
  // The row comes first in the condition, so it is drawn even without a callback. A true return
  // means `cible` has just been set, which makes the dereference valid. Clicking the current
  // language again saves nothing.
  if (rangee_choix(choix_cibles(), cible, en_cours, relancer, palette) && enregistrer) enregistrer(*cible);
  espace(6.0f);
  titre_section(depuis_capture ? "Texte source" : "Texte à traduire", palette);
  champ_multiligne("##texte_traduire", texte, 4, "Écris ou colle le texte à traduire");
  espace(6.0f);
  titre_section("Traduction", palette);
  resultat_ou_attente(palette, resultat, requete_en_cours, erreur, "Vartel traduit...", "La traduction apparaîtra ici.");
}

void corps_reformuler(const Palette& palette, std::string& texte, bool depuis_capture, core::Tone& ton,
                      core::Channel& canal, std::string& consigne, std::string_view resultat, bool requete_en_cours,
                      const std::optional<std::string>& erreur, bool en_cours, bool& relancer,
                      const std::function<void(core::Tone)>& enregistrer) {
  titre_section("Ton", palette);
  // rangee_choix works on an optional because a translation target may be missing. A tone is
  // always set, so a local copy is lent and written back only on a change.
  std::optional<core::Tone> ton_choisi = ton;
  if (rangee_choix(choix_tons(), ton_choisi, en_cours, relancer, palette)) {
    ton = *ton_choisi;
    if (enregistrer) enregistrer(ton);
  }
  titre_section("Canal", palette);
  std::optional<core::Channel> canal_choisi = canal;
  // Same detour as for the tone, but the channel has no callback: the new value lives only in the
  // caller's variable.
  if (rangee_choix(choix_canaux(), canal_choisi, en_cours, relancer, palette)) canal = *canal_choisi;
  titre_section("Consigne (facultatif)", palette);
  // A tiny negative width stretches the field to the right edge of the area.
  ImGui::SetNextItemWidth(-FLT_MIN);
  champ_fidele("##consigne", consigne, "Entrée pour appliquer");
  noter_widget("##consigne");
  // This reads the state of the last item, so no widget may come between the field and this test.
  // Enter asks for a restart even when nothing is running, unlike a click on a tone or a channel.
  if (quitte_par_entree()) relancer = true;
  espace(4.0f);
  titre_section(depuis_capture ? "Texte source" : "Texte à reformuler", palette);
  champ_multiligne("##texte_reformuler", texte, 3, "Écris ou colle le texte à reformuler");
  espace(4.0f);
  titre_section("Reformulation", palette);
  resultat_ou_attente(palette, resultat, requete_en_cours, erreur, "Vartel reformule...",
                      "La reformulation apparaîtra ici.");
}

void boutons_sources_image(const Palette& palette, const std::function<void()>& capturer_zone,
                           const std::function<void()>& lire_presse_papiers) {
  // The button stands before the callback in the condition, so it is drawn even when no callback
  // was given.
  if (bouton_accent("Capturer une zone", palette) && capturer_zone) capturer_zone();
  noter_widget("Capturer une zone");
  ImGui::SameLine();
  if (bouton_accent("Lire le presse-papiers", palette) && lire_presse_papiers) lire_presse_papiers();
  noter_widget("Lire le presse-papiers");
}

void corps_image(const Palette& palette, std::string_view resultat) {
  // A result that is blank after trimming counts as not yet there and shows the waiting text.
  std::string_view texte = core::rogner(resultat);
  afficher_texte_riche(texte.empty() ? std::string_view("Mise en forme...") : texte, palette.texte,
                       palette.accent_clair);
}

namespace {

// Draws the question in a filled box against the right edge. The text is measured first, since
// both the size and the position of the box depend on it.
void bulle_question(const Palette& palette, std::string_view question) {
  const float marge = 6.0f;
  const float disponible = ImGui::GetContentRegionAvail().x;
  const float largeur_max = std::max(40.0f, disponible * 0.8f);
  // The width returned is that of the longest wrapped line, so a short question gets a narrow box.
  // The `false` keeps any "##" typed in the question in the measure.
  ImVec2 taille = ImGui::CalcTextSize(question.data(), question.data() + question.size(), false, largeur_max);
  // With 300 points available and a text 100 wide, the shift is 300 - 100 - 12 = 188, and the box
  // of 112 ends at the right edge. The floor at 0 keeps it from starting left of the area.
  const float x = ImGui::GetCursorPosX() + std::max(0.0f, disponible - taille.x - 2.0f * marge);
  ImGui::SetCursorPosX(x);
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImVec2 b(a.x + taille.x + 2.0f * marge, a.y + taille.y + 2.0f * marge);
  // The fill comes before the text because the draw list paints in order.
  ImGui::GetWindowDrawList()->AddRectFilled(a, b, palette.surface.u32(), 6.0f);
  ImGui::SetCursorScreenPos(ImVec2(a.x + marge, a.y + marge));
  ImGui::PushStyleColor(ImGuiCol_Text, palette.texte.vec4());
  texte_enveloppe(question, taille.x);
  ImGui::PopStyleColor();
  // Undoes the shift: `x` less the line's start is how far the box was moved, and taking it from
  // a.x gives the left edge again, just under the box.
  ImGui::SetCursorScreenPos(ImVec2(a.x - (x - ImGui::GetCursorPosX()), b.y));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

void grille_conjugaison(const Palette& palette, const core::ConjugationTable& table) {
  texte_couleur(table.infinitive, palette.texte, Face::Grasse, 16.0f);
  std::string id = "conjugaison-" + table.infinitive;
  // The 16 here is the gap between columns and must match the one used to place the cells. A width
  // of 416 gives columns of 200; at 300 the floor of 170 applies and the pair is wider than the
  // area.
  const float colonne = std::max(170.0f, (ImGui::GetContentRegionAvail().x - 16.0f) / 2.0f);
  PorteeId portee(id);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16.0f, 6.0f));
  const float x0 = ImGui::GetCursorPosX();
  for (std::size_t r = 0; r < rangees_conjugaison(table); ++r) {
    const float y0 = ImGui::GetCursorPosY();
    float y_fin = y0;
    for (std::size_t c = 0; c < 2; ++c) {
      // Cells fill row by row: row 1, column 1 is the fourth tense. With an odd number of tenses
      // the last row stops after its first cell.
      std::size_t i = r * 2 + c;
      if (i >= table.table.size()) break;
      ImGui::SetCursorPos(ImVec2(x0 + static_cast<float>(c) * (colonne + 16.0f), y0));
      ImGui::BeginGroup();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + colonne);
      texte_couleur(table.table[i].tense, palette.accent, Face::Grasse, kTaillePetite);
      for (const std::string& forme : table.table[i].forms) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.texte.vec4());
        ImGui::TextUnformatted(forme.c_str());
        ImGui::PopStyleColor();
      }
      ImGui::PopTextWrapPos();
      ImGui::EndGroup();
      // The group's bottom is in screen coordinates while the cursor is set in window ones, scroll
      // included. With a bottom at 300, a window at 100 and a scroll of 50, it becomes 250. The
      // taller cell of the row wins.
      y_fin = std::max(y_fin, ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY());
    }
    ImGui::SetCursorPos(ImVec2(x0, y_fin + 6.0f));
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace

// Returns the answer whose copy button was pressed this frame, as a view into `historique`: use it
// before that list changes.
std::optional<std::string_view> corps_question_historique(const Palette& palette,
                                                          const std::vector<ElementQuestion>& historique,
                                                          bool requete_en_cours, const std::optional<std::string>& erreur) {
  std::optional<std::string_view> a_copier;
  if (historique.empty())
    texte_couleur("Vartel répond sur l'orthographe, la grammaire et la conjugaison.", palette.texte);
  for (std::size_t i = 0; i < historique.size(); ++i) {
    const ElementQuestion& e = historique[i];
    PorteeId id(static_cast<int>(i));
    // Only the last answer can still be streaming.
    const bool derniere = i + 1 == historique.size();
    switch (e.genre) {
      case ElementQuestion::Genre::Question:
        bulle_question(palette, e.texte);
        break;
      case ElementQuestion::Genre::Reponse: {
        const bool en_flux = requete_en_cours && derniere;
        // Only an answer in progress gets the dots; an older one left empty draws nothing.
        std::string_view texte = attente_reponse(e.texte, en_flux);
        if (!texte.empty()) afficher_texte_riche(texte, palette.texte, palette.accent_clair);
        // The drawn answer cannot be selected: its text goes to the clipboard whole.
        if (!en_flux && !core::rogner(e.texte).empty()) {
          espace(2.0f);
          // The text is handed over as it was received; trimming served only to decide whether
          // there is something to copy.
          if (bouton_accent("Copier", palette)) a_copier = e.texte;
          noter_widget("Copier");
        }
        break;
      }
      case ElementQuestion::Genre::Conjugaison:
        if (e.table) grille_conjugaison(palette, *e.table);
        break;
      case ElementQuestion::Genre::Autre:
        break;
    }
    espace(6.0f);
  }
  if (erreur) texte_couleur(*erreur, palette.accent_clair);
  return a_copier;
}

void ligne_question(const Palette& palette, std::string& saisie, bool& focus_saisie, bool requete_en_cours,
                    bool& envoyer) {
  if (focus_saisie) {
    ImGui::SetKeyboardFocusHere();
    focus_saisie = false;
  }
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
  champ_fidele("##question", saisie, "Ex : conjugue prendre, ou quand met-on un s à cent ?");
  noter_widget("##question");
  // Enter takes the keyboard away from the field. Raising the flag here, after the field was
  // drawn, gives it back at the next frame so that another question can be typed.
  if (quitte_par_entree()) {
    envoyer = true;
    focus_saisie = true;
  }
  ImGui::SameLine();
  // The button still answers while a request runs and `envoyer` is raised all the same;
  // question_a_envoyer is what turns such a send down.
  const char* libelle = requete_en_cours ? "..." : "Envoyer";
  if (bouton_accent(libelle, palette)) envoyer = true;
  noter_widget(libelle);
}

}  // namespace vartel::ecrans
