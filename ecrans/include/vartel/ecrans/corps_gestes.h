#pragma once
// The bodies of the five gesture views, drawn between header and footer, and the decisions
// of their footers. The bodies edit the fields they are lent and raise one-frame requests
// (`relancer`, `envoyer`); they never start service work themselves.
//
// Sections: choice tables · decisions · widget recorder · bodies.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/core/explications.h"
#include "vartel/core/operations.h"
#include "vartel/core/requete.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

// ---- choice tables, in display order

template <class T>
struct Choix {
  std::string_view libelle;
  T valeur;
};

const std::vector<Choix<core::Lang>>& choix_cibles();
const std::vector<Choix<core::Tone>>& choix_tons();
const std::vector<Choix<core::Channel>>& choix_canaux();

// ---- decisions

// What a click in a choice row does: nothing for the value already chosen; otherwise the
// value changes and, once a request ran in this view, it runs again. A start already
// raised this frame (by the start key) is never undone.
struct EffetChoix {
  bool change = false;
  bool relancer = false;
};
EffetChoix effet_choix(bool deja_choisi, bool en_cours, bool relancer_deja);

// Translate and rephrase: a result is complete when it is there and no request runs.
bool resultat_complet(std::string_view resultat, bool requete_en_cours);

struct OffrePied {
  bool remplacer = false;
  bool copier = false;
};
// Translate and rephrase footers: "Remplacer" (button and validate key) needs a complete
// result of a captured text whose request ended without error; "Copier" a complete result,
// even the fragment of a failed request.
OffrePied offre_pied_traduire(bool complet, bool erreur, bool depuis_capture);

// Corriger, result side: "Remplacer" (button and validate key) only once the request ended
// without error on a non-empty result; "Copier" stays.
bool remplacer_corriger_permis(std::string_view resultat, bool requete_en_cours, bool erreur);

// What the corriger result body shows above the explanations.
struct AffichageCorriger {
  bool en_cours_texte = false;  // "Correction en cours..."
  bool resultat = false;
  bool aucune_faute = false;    // "Aucune faute."
};
AffichageCorriger affichage_corriger(std::string_view resultat, bool requete_en_cours, bool erreur,
                                     bool changements_vides);

// One item of the question history, as the body needs it.
struct ElementQuestion {
  enum class Genre { Question, Reponse, Conjugaison, Autre };
  Genre genre = Genre::Autre;
  std::string_view texte;
  const core::ConjugationTable* table = nullptr;
};

// The question to send: the input trimmed; none when it is empty or an answer is still
// expected (the input is then kept).
std::optional<std::string> question_a_envoyer(std::string_view saisie, bool requete_en_cours);
// The earlier turns sent with a question.
std::vector<core::HistoryItem> historique_envoye(const std::vector<ElementQuestion>& historique);
// The placeholder of an answer still empty: "..." while it streams, nothing once the
// request is over (a failed question says so in its error line instead).
std::string_view attente_reponse(std::string_view reponse, bool requete_en_cours);

// Rows of the conjugation grid: two tenses a row.
std::size_t rangees_conjugaison(const core::ConjugationTable& table);

// ---- widget recorder (tests find widgets by label, then click them)

struct WidgetNote {
  std::string libelle;
  float x0, y0, x1, y1;
};
// Installed by tests; each interactive widget of the bodies and footers notes its label and
// rectangle after it is drawn.
void enregistrer_widgets(std::vector<WidgetNote>* notes);
void noter_widget(std::string_view libelle);

// ---- bodies

void corps_corriger_saisie(std::string& texte, bool& focus_saisie);
void corps_corriger_resultat(const Palette& palette, std::string_view resultat,
                             const std::vector<core::Explanation>& changements, bool requete_en_cours,
                             const std::optional<std::string>& erreur);

// The target or tone chosen is handed to `enregistrer` (settings), the channel is not stored.
void corps_traduire(const Palette& palette, std::string& texte, bool depuis_capture, std::optional<core::Lang>& cible,
                    std::string_view resultat, bool requete_en_cours, const std::optional<std::string>& erreur,
                    bool en_cours, bool& relancer, const std::function<void(core::Lang)>& enregistrer);
void corps_reformuler(const Palette& palette, std::string& texte, bool depuis_capture, core::Tone& ton,
                      core::Channel& canal, std::string& consigne, std::string_view resultat, bool requete_en_cours,
                      const std::optional<std::string>& erreur, bool en_cours, bool& relancer,
                      const std::function<void(core::Tone)>& enregistrer);

// The two image sources, side by side.
void boutons_sources_image(const Palette& palette, const std::function<void()>& capturer_zone,
                           const std::function<void()>& lire_presse_papiers);
void corps_image(const Palette& palette, std::string_view resultat);

// The history; each answer that is there whole has its "Copier" below it. Returns the
// answer whose "Copier" was pressed in this frame.
std::optional<std::string_view> corps_question_historique(const Palette& palette,
                                                          const std::vector<ElementQuestion>& historique,
                                                          bool requete_en_cours, const std::optional<std::string>& erreur);
void ligne_question(const Palette& palette, std::string& saisie, bool& focus_saisie, bool requete_en_cours,
                    bool& envoyer);

}  // namespace vartel::ecrans
