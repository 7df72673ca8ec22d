/*
 * Draws the header row and, when a gesture view is opened without a token, a sign-in panel in
 * place of the view. On each such frame the account state is read into one snapshot, turned into
 * plain display content, drawn, and the clicks are then applied against that same snapshot. The
 * deciding functions make no ImGui call, and the drawing step only reports clicks, so connections
 * start and the window context changes in the last step alone. The header comes first on both
 * paths, and its click is what the caller gets back.
 */
#include "vartel/ecrans/porte_connexion.h"

#include "vartel/compte/connexion.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"

namespace vartel::ecrans {

namespace {

// A label in the given face and size (the toolkit's fonts).
void texte_en(Face face, float taille, Couleur couleur, const std::string& texte) {
  ImGui::PushFont(police(face, taille));
  libelle(texte, couleur);
  ImGui::PopFont();
}

}  // namespace

// Both conditions are needed: a view that is not a gesture is still drawn without a token.
bool porte_remplace_la_vue(bool vue_geste, bool jeton_present) { return vue_geste && !jeton_present; }

EtatPorte lire_etat_porte() {
  return EtatPorte{compte::code_court(), compte::adresse_connexion(), compte::erreur_connexion(),
                   compte::connexion_en_cours()};
}

// A code outranks a sign-in in progress. With a code and an address, the panel shows the code but
// not the address, and still offers to copy the address.
ContenuPorte contenu_porte(const EtatPorte& etat) {
  ContenuPorte c;
  c.code = etat.code;
  if (etat.code) {
    c.texte = "Connecte-toi dans la page ouverte : Vartel se connecte seul.";
  } else if (etat.en_cours) {
    c.texte = "Termine la connexion dans ton navigateur.";
    c.texte_italique = true;
  } else {
    c.texte = "Connecte-toi pour utiliser Vartel.";
  }
  if (!etat.code) c.adresse = etat.adresse;
  c.copier_adresse = etat.adresse.has_value();
  // The two sign-in buttons depend on different facts: during a browser sign-in that has no code
  // yet, the first is hidden while the one by code stays available.
  c.se_connecter = !etat.en_cours;
  c.par_code = !etat.code.has_value();
  c.erreur = etat.erreur;
  return c;
}

// Falls back step by step: no entry, the sign-in prompt, the cached name, the email, then "Compte"
// when a token exists but the session gives no email.
std::optional<std::string> libelle_compte(bool vue_sans_entree, bool jeton_present, const compte::StatutSession& statut,
                                          const std::optional<NomAffiche>& nom_en_cache) {
  if (vue_sans_entree) return std::nullopt;
  if (!jeton_present) return "Connecte-toi";
  std::optional<std::string> email;
  if (auto* c = std::get_if<compte::statut::Connecte>(&statut)) email = c->email;
  if (auto* c = std::get_if<compte::statut::ConnecteNonGarde>(&statut)) email = c->email;
  if (!email) return "Compte";
  // The cached name must belong to the session's email, otherwise the name of another account
  // could be shown after a change of account.
  if (nom_en_cache && nom_en_cache->email == *email && !nom_en_cache->nom.empty()) return nom_en_cache->nom;
  return email;
}

ClicsPorte dessiner_porte(const ContenuPorte& c, const Palette& p, ImFont* police_code) {
  ClicsPorte clics;
  if (c.code) {
    libelle("Code de connexion", p.texte);
    // A null code font falls back to the fixed face at 28, so the push and the pop stay paired
    // either way.
    ImGui::PushFont(police_code != nullptr ? police_code : police(Face::Chasse, 28.0f));
    libelle(*c.code, p.accent_clair);
    ImGui::PopFont();
    texte_en(Face::Reguliere, kTaillePetite, p.texte, c.texte);
  } else {
    texte_en(c.texte_italique ? Face::Oblique : Face::Reguliere, kTailleCorps, p.texte, c.texte);
  }
  if (c.adresse) texte_en(Face::Reguliere, kTaillePetite, p.accent, *c.adresse);
  ImGui::Dummy(ImVec2(0, 8));
  bool premier = true;
  // A hidden button returns before touching `premier`, so the first visible one starts the row.
  // Without an address, "Se connecter" gets no SameLine and does not land beside the spacer.
  auto bouton = [&](bool montre, const char* texte, bool& clic) {
    if (!montre) return;
    if (!premier) ImGui::SameLine();
    premier = false;
    clic = bouton_accent(texte, p);
  };
  bouton(c.copier_adresse, "Copier l'adresse", clics.copier_adresse);
  bouton(c.se_connecter, "Se connecter", clics.se_connecter);
  bouton(c.par_code, "Se connecter par code", clics.par_code);
  bouton(true, "Fermer", clics.fermer);
  if (c.erreur) texte_en(Face::Reguliere, kTaillePetite, p.accent_clair, *c.erreur);
  return clics;
}

bool dessiner_entete(const std::string& titre_vue, const std::optional<std::string>& entree, const Palette& p) {
  ImGui::PushFont(police(Face::Grasse));
  ImGui::PushStyleColor(ImGuiCol_Text, p.texte.vec4());
  ImGui::TextUnformatted("Vartel");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, p.accent.vec4());
  ImGui::TextUnformatted(titre_vue.c_str());
  ImGui::PopStyleColor();
  if (!entree) return false;
  ImGui::SameLine();
  // At the right end of the row.
  const float largeur = ImGui::CalcTextSize(entree->c_str()).x;
  const float droite = ImGui::GetWindowContentRegionMax().x;
  // Right-aligns without covering the title: with an edge at 300 and a label of 80 the entry
  // starts at 220, but if the cursor is already at 250 it stays there.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), droite - largeur));
  const bool clic = lien_encre(*entree, p.accent_clair, largeur);
  noter_widget(*entree);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ouvrir ton compte");
  return clic;
}

void agir_porte(const ClicsPorte& clics, const EtatPorte& etat, ContextePorte& fenetre) {
  // The order of the tests matters: the copy function is checked before it is called, and the
  // status pointer comes last, so the text is copied even when there is nowhere to report it.
  if (clics.copier_adresse && etat.adresse && fenetre.copier_texte && fenetre.copier_texte(*etat.adresse) &&
      fenetre.statut != nullptr)
    *fenetre.statut = "Adresse copiée : colle-la dans ton navigateur.";
  if (clics.se_connecter) compte::commencer_connexion(compte::kMethodeEmail, std::nullopt);
  if (clics.par_code) compte::lancer_connexion_par_code(std::nullopt);
  if (clics.fermer && fenetre.fermer != nullptr) *fenetre.fermer = true;
}

bool porte_connexion(const PageFenetre& page, const Palette& palette, ContextePorte& fenetre,
                     const std::function<void()>& dessiner_vue, ImFont* police_code) {
  const bool clic = dessiner_entete(
      page.titre_vue,
      libelle_compte(page.vue_sans_entree, page.jeton_present, compte::statut_session(), page.nom_en_cache), palette);
  ImGui::Dummy(ImVec2(0, 6));
  if (!porte_remplace_la_vue(page.vue_geste, page.jeton_present)) {
    if (dessiner_vue) dessiner_vue();
    return clic;
  }
  // One snapshot serves both drawing and acting, so the address copied is the one the panel was
  // built from.
  const EtatPorte etat = lire_etat_porte();
  agir_porte(dessiner_porte(contenu_porte(etat), palette, police_code), etat, fenetre);
  return clic;
}

}  // namespace vartel::ecrans
