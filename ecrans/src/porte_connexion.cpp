#include "vartel/ecrans/porte_connexion.h"

#include "vartel/compte/connexion.h"

namespace vartel::ecrans {

namespace {

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1.f); }

// A button filled with the accent, its text dark on a light fill, else white.
bool bouton_accent(const char* texte, const PaletteEcran& p) {
  const ImVec4 f = p.accent;
  const float luminance = 255.f * (0.299f * f.x + 0.587f * f.y + 0.114f * f.z);
  ImGui::PushStyleColor(ImGuiCol_Button, f);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, p.surbrillance);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, p.surbrillance);
  ImGui::PushStyleColor(ImGuiCol_Text, luminance > 140.f ? rgb(14, 22, 34) : rgb(255, 255, 255));
  const bool clic = ImGui::Button(texte);
  ImGui::PopStyleColor(4);
  return clic;
}

void texte_colore(const ImVec4& couleur, const std::string& texte) {
  ImGui::PushStyleColor(ImGuiCol_Text, couleur);
  ImGui::TextUnformatted(texte.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

PaletteEcran palette_ecran(bool sombre) {
  if (sombre) return {rgb(14, 22, 34), rgb(24, 36, 52), rgb(234, 242, 251), rgb(125, 175, 222), rgb(125, 175, 222)};
  return {rgb(237, 244, 252), rgb(221, 233, 246), rgb(17, 17, 17), rgb(43, 86, 125), rgb(125, 175, 222)};
}

bool porte_remplace_la_vue(bool vue_geste, bool jeton_present) { return vue_geste && !jeton_present; }

EtatPorte lire_etat_porte() {
  return EtatPorte{compte::code_court(), compte::adresse_connexion(), compte::erreur_connexion(),
                   compte::connexion_en_cours()};
}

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
  c.copier_adresse = etat.adresse.has_value();
  c.se_connecter = !etat.en_cours;
  c.par_code = !etat.code.has_value();
  c.erreur = etat.erreur;
  return c;
}

std::optional<std::string> libelle_compte(bool vue_sans_entree, bool jeton_present, const compte::StatutSession& statut,
                                          const std::optional<NomAffiche>& nom_en_cache) {
  if (vue_sans_entree) return std::nullopt;
  if (!jeton_present) return "Connecte-toi";
  std::optional<std::string> email;
  if (auto* c = std::get_if<compte::statut::Connecte>(&statut)) email = c->email;
  if (auto* c = std::get_if<compte::statut::ConnecteNonGarde>(&statut)) email = c->email;
  if (!email) return "Compte";
  if (nom_en_cache && nom_en_cache->email == *email && !nom_en_cache->nom.empty()) return nom_en_cache->nom;
  return email;
}

ClicsPorte dessiner_porte(const ContenuPorte& c, const PaletteEcran& p, ImFont* police_code) {
  ClicsPorte clics;
  if (c.code) {
    texte_colore(p.texte, "Code de connexion");
    if (police_code != nullptr) ImGui::PushFont(police_code);
    else ImGui::SetWindowFontScale(28.f / ImGui::GetFontSize());
    texte_colore(p.surbrillance, *c.code);
    if (police_code != nullptr) ImGui::PopFont();
    else ImGui::SetWindowFontScale(1.f);
    ImGui::SetWindowFontScale(0.85f);
    texte_colore(p.texte, c.texte);
    ImGui::SetWindowFontScale(1.f);
  } else {
    // No italic face in the atlas: the pending line is dimmed instead.
    texte_colore(c.texte_italique ? ImVec4(p.texte.x, p.texte.y, p.texte.z, 0.75f) : p.texte, c.texte);
  }
  ImGui::Dummy(ImVec2(0, 8));
  bool premier = true;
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
  if (c.erreur) {
    ImGui::SetWindowFontScale(0.85f);
    texte_colore(p.surbrillance, *c.erreur);
    ImGui::SetWindowFontScale(1.f);
  }
  return clics;
}

bool dessiner_entete(const std::string& titre_vue, const std::optional<std::string>& libelle, const PaletteEcran& p) {
  texte_colore(p.texte, "Vartel");
  ImGui::SameLine();
  texte_colore(p.accent, titre_vue);
  if (!libelle) return false;
  ImGui::SameLine();
  // At the right end of the row.
  const float largeur = ImGui::CalcTextSize(libelle->c_str()).x;
  const float droite = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), droite - largeur));
  ImGui::PushStyleColor(ImGuiCol_Text, p.surbrillance);
  const bool clic = ImGui::Selectable(libelle->c_str(), false, 0, ImVec2(largeur, 0));
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ouvrir ton compte");
  return clic;
}

void agir_porte(const ClicsPorte& clics, const EtatPorte& etat, ContextePorte& fenetre) {
  if (clics.copier_adresse && etat.adresse && fenetre.copier_texte && fenetre.copier_texte(*etat.adresse) &&
      fenetre.statut != nullptr)
    *fenetre.statut = "Adresse copiée : colle-la dans ton navigateur.";
  if (clics.se_connecter) compte::commencer_connexion(compte::kMethodeEmail, std::nullopt);
  if (clics.par_code) compte::lancer_connexion_par_code(std::nullopt);
  if (clics.fermer && fenetre.fermer != nullptr) *fenetre.fermer = true;
}

bool porte_connexion(const PageFenetre& page, const PaletteEcran& palette, ContextePorte& fenetre,
                     const std::function<void()>& dessiner_vue, ImFont* police_code) {
  const bool clic = dessiner_entete(
      page.titre_vue,
      libelle_compte(page.vue_sans_entree, page.jeton_present, compte::statut_session(), page.nom_en_cache), palette);
  ImGui::Dummy(ImVec2(0, 6));
  if (!porte_remplace_la_vue(page.vue_geste, page.jeton_present)) {
    if (dessiner_vue) dessiner_vue();
    return clic;
  }
  const EtatPorte etat = lire_etat_porte();
  agir_porte(dessiner_porte(contenu_porte(etat), palette, police_code), etat, fenetre);
  return clic;
}

}  // namespace vartel::ecrans
