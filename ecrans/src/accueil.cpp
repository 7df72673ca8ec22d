// The welcome screen.
//
// Sections: decisions (steps, "Commencer", sign-in choice) · drawing (heading, the two step
// cards, the session-start choice and "Commencer").
#include "vartel/ecrans/accueil.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vartel/core/unicode.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

namespace fs = std::filesystem;

// ---- Decisions ----

int etape_accueil(bool accepte, bool jeton) { return !accepte ? 0 : (jeton ? 2 : 1); }

uint32_t couleur_estompee(uint32_t c) {
  uint32_t sortie = 0;
  for (int decalage = 0; decalage < 32; decalage += 8) {
    const double v = std::round(static_cast<double>((c >> decalage) & 0xFF) * 0.4);
    sortie |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << decalage;
  }
  return sortie;
}

uint32_t couleur_droite(uint32_t c) {
  const uint32_t alpha = c >> 24;
  if (alpha == 0 || alpha == 255) return c;
  uint32_t sortie = alpha << 24;
  for (int decalage = 0; decalage < 24; decalage += 8) {
    const double v = std::round(static_cast<double>((c >> decalage) & 0xFF) * 255.0 / alpha);
    sortie |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << decalage;
  }
  return sortie;
}

std::string texte_connecte(const std::optional<std::string>& email) {
  return email ? "Connecté : " + *email + "." : "Compte connecté.";
}

Invitation reconnaitre_invitation(std::string_view texte, const ConnexionAccueil& connexion) {
  if (core::rogner(texte).empty()) return Invitation::Vide;
  return connexion.jeton_invitation && connexion.jeton_invitation(texte) ? Invitation::Reconnue : Invitation::Inconnue;
}

void choisir_methode(EtatAccueil& etat, MethodeConnexion methode, const ConnexionAccueil& connexion) {
  etat.annulee = false;
  etat.methode = methode;
  std::optional<std::string> jeton;
  if (connexion.jeton_invitation) jeton = connexion.jeton_invitation(etat.invitation);
  if (connexion.commencer_connexion) connexion.commencer_connexion(methode, jeton);
}

void commencer(EtatAccueil& etat, bool jeton, const ServicesAccueil& s) {
  if (etat.termine) {
    if (s.visite_a_faire) s.visite_a_faire();
    return;
  }
  // Without a way to write the marker there is no data folder for this screen.
  auto dossier = s.dossier_donnees && s.ecrire_marqueur ? s.dossier_donnees()
                                                        : Resultat<fs::path>(echec(std::string("dossier de données introuvable")));
  if (!dossier.ok()) {
    etat.message = dossier.erreur();
    return;
  }
  if (!(etat.accepte && jeton)) {
    etat.message = "Accepte, puis connecte ton compte.";
    return;
  }
  // A failed session-start choice is told, but never stops the marker.
  const auto demarrage = s.regler_demarrage ? s.regler_demarrage(etat.demarrage_auto)
                                            : Resultat<void>(echec(std::string("bureau indisponible")));
  if (auto ecrit = s.ecrire_marqueur(*dossier); !ecrit.ok()) {
    etat.message = ecrit.erreur();
    return;
  }
  etat.termine = true;
  if (!demarrage.ok()) {
    etat.message = "Ouverture à la session non réglée : " + demarrage.erreur();
    return;
  }
  if (s.visite_a_faire) s.visite_a_faire();
}

// ---- Drawing ----

namespace {

constexpr float kTailleTitre = 18.0f;
constexpr float kTailleCode = 28.0f;

// Wrapped at the card's margin inside a card, else at the window's edge.
void texte_couleur(uint32_t couleur, std::string_view texte, bool enveloppe = false) {
  const bool bord = enveloppe && ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
  const std::string dessine = insecables(texte);
  ImGui::PushStyleColor(ImGuiCol_Text, couleur_droite(couleur));
  if (enveloppe && dessine.size() > 2000) {
    // A long text (a service's failure) is cut into rows, only the visible ones drawn.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    texte_enveloppe(dessine, bord ? 0.0f : w->DC.TextWrapPos - ImGui::GetCursorPosX());
  } else {
    if (bord) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(dessine.data(), dessine.data() + dessine.size());
    if (bord) ImGui::PopTextWrapPos();
  }
  ImGui::PopStyleColor();
}

// A text in one of the loaded faces (the title sizes are loaded for the upright faces).
void texte_police(Face face, float taille, uint32_t couleur, std::string_view texte, bool enveloppe = false) {
  ImGui::PushFont(police(face, taille));
  texte_couleur(couleur, texte, enveloppe);
  ImGui::PopFont();
}

void espace(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

Couleur couleur_de(uint32_t c) {
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
          static_cast<uint8_t>(c >> 24)};
}

// The screens' accent button (text in the contrast colour of the fill); a disabled one is
// drawn faded and reports no click.
bool bouton_accent(const char* libelle, const CouleursAccueil& c, bool actif = true) {
  Palette p;
  p.texte = couleur_de(c.texte);
  p.surface = couleur_de(c.surface);
  p.accent = couleur_de(c.accent);
  p.accent_clair = couleur_de(c.surlignage);
  ImGui::BeginDisabled(!actif);
  const bool clic = ecrans::bouton_accent(libelle, p);
  ImGui::EndDisabled();
  noter_widget(libelle);
  return clic && actif;
}

// A plain button: outlined in the accent colour, since its fill is the card's own.
bool bouton_simple(const char* libelle, const CouleursAccueil& c) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, c.accent);
  const bool clic = bouton_encre(libelle, couleur_de(c.texte));
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  noter_widget(libelle);
  return clic;
}

// One piece of a flowing line: a text, and the address it opens when it is a link.
struct Morceau {
  std::string_view texte;
  uint32_t couleur;
  std::string adresse;
};

// Pieces laid out word by word, going to the next line where a word would pass the right
// edge of the text area; a click on a link's word, or Enter once Tab reached it, opens its
// address.
void ligne_liee(const std::vector<Morceau>& morceaux, const ServicesAccueil& s) {
  ImGuiWindow* fenetre = ImGui::GetCurrentWindow();
  float droite = fenetre->DC.TextWrapPos;
  droite = droite > 0.0f ? droite + fenetre->Pos.x - fenetre->Scroll.x : fenetre->WorkRect.Max.x;
  bool premier = true;
  for (const auto& m : morceaux) {
    // Words end at ordinary spaces only: « Accepter » stays whole.
    const std::string texte = insecables(m.texte);
    const ImGuiID lien = m.adresse.empty() ? 0 : ImGui::GetID(m.adresse.c_str());
    // The link's words on one line, for the focus ring; the first line takes its place in
    // the Tab order, and Enter there opens it.
    std::optional<ImRect> ligne;
    bool premiere_ligne = true, ouvrir = false;
    auto fermer_ligne = [&] {
      if (!ligne) return;
      ouvrir |= focalisable(lien, ligne->Min, ligne->Max, premiere_ligne);
      premiere_ligne = false;
      ligne.reset();
    };
    std::size_t debut = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find(' ', debut);
      fin = fin == std::string::npos ? texte.size() : fin + 1;
      const std::string_view mot = std::string_view(texte).substr(debut, fin - debut);
      debut = fin;
      if (!premier) {
        ImGui::SameLine(0.0f, 0.0f);
        const float largeur = ImGui::CalcTextSize(mot.data(), mot.data() + mot.size()).x;
        if (ImGui::GetCursorScreenPos().x + largeur > droite && mot != ".") ImGui::NewLine();
      }
      premier = false;
      ImGui::PushStyleColor(ImGuiCol_Text, m.couleur);
      ImGui::TextUnformatted(mot.data(), mot.data() + mot.size());
      ImGui::PopStyleColor();
      if (lien != 0) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ouvrir |= ImGui::IsItemClicked();
        const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (ligne && ligne->Min.y != r.Min.y) fermer_ligne();
        if (ligne) ligne->Add(r);
        else ligne = r;
      }
    }
    fermer_ligne();
    if (ouvrir && s.ouvrir_adresse) s.ouvrir_adresse(m.adresse);
  }
}

// The frame of one step: a 1-point stroke, 10 points of margin, 8 of rounding, filled while
// it is the step to act on. Drawn behind the content once its height is known.
template <class Contenu>
void carte(const char* id, bool remplie, const CouleursAccueil& c, Contenu contenu) {
  ImDrawList* dessin = ImGui::GetWindowDrawList();
  dessin->ChannelsSplit(2);
  dessin->ChannelsSetCurrent(1);
  const ImVec2 debut = ImGui::GetCursorScreenPos();
  const float largeur = ImGui::GetContentRegionAvail().x;
  ImGui::PushID(id);
  ImGui::SetCursorScreenPos(ImVec2(debut.x + 10.0f, debut.y + 10.0f));
  ImGui::BeginGroup();
  // The wrap position is in window coordinates.
  ImGui::PushTextWrapPos(debut.x + largeur - 10.0f - ImGui::GetWindowPos().x + ImGui::GetScrollX());
  contenu();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::PopID();
  const ImVec2 fin(debut.x + largeur, ImGui::GetItemRectMax().y + 10.0f);
  dessin->ChannelsSetCurrent(0);
  if (remplie) dessin->AddRectFilled(debut, fin, c.surface, 8.0f);
  dessin->AddRect(debut, fin, c.surface, 8.0f, 0, 1.0f);
  dessin->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(debut.x, fin.y));
  ImGui::Dummy(ImVec2(largeur, 0.0f));
}

void entete_etape(bool actif, bool fait, int numero, const char* titre, uint32_t couleur_texte, const CouleursAccueil& c) {
  const std::string marque = fait ? "✔" : std::to_string(numero);
  texte_police(Face::ChasseGrasse, kTailleTitre, actif ? c.accent : couleur_texte, marque);
  ImGui::SameLine();
  texte_police(Face::Grasse, kTailleTitre, couleur_texte, titre);
}

void liens_conditions(const CouleursAccueil& c, const ServicesAccueil& s) {
  ligne_liee({{"En cliquant « Accepter », tu acceptes les ", c.texte, ""},
              {"conditions d’utilisation", c.accent, s.site + "/legal#conditions"},
              {" et la ", c.texte, ""},
              {"politique de confidentialité", c.accent, s.site + "/legal#confidentialite"},
              {".", c.texte, ""}},
             s);
}

void bloc_accord(EtatAccueil& etat, const CouleursAccueil& c, const EntreesAccueil& e, const ServicesAccueil& s) {
  carte("accord", !etat.accepte, c, [&] {
    entete_etape(true, etat.accepte, 1, "Ce qui part de ton ordinateur", c.texte, c);
    if (etat.accepte) {
      texte_couleur(c.accent, "Accepté.");
      return;
    }
    texte_couleur(c.accent, "Lis ces deux lignes, puis clique « Accepter ».", true);
    espace(6);
    texte_couleur(c.texte,
                  "Vartel envoie le texte que tu lui donnes : une sélection à corriger, à traduire, à reformuler, ou une "
                  "question.",
                  true);
    texte_couleur(c.texte, "L’image reste sur cet ordinateur. Le journal de tes fautes aussi.", true);
    espace(6);
    liens_conditions(c, s);
    espace(8);
    if (bouton_accent("Accepter", c) || e.entree) etat.accepte = true;
  });
}

void bloc_attente(EtatAccueil& etat, const CouleursAccueil& c, const EntreesAccueil& e, const ServicesAccueil& s) {
  const auto& cx = s.connexion;
  etat.annulee = false;
  const auto code = cx.code_court ? cx.code_court() : std::nullopt;
  const auto adresse = cx.adresse_connexion ? cx.adresse_connexion() : std::nullopt;
  if (code) {
    texte_couleur(c.texte, "Code de connexion");
    texte_police(Face::Chasse, kTailleCode, c.surlignage, *code);
    texte_police(Face::Reguliere, kTaillePetite, c.texte, "Connecte-toi dans la page ouverte : Vartel se connecte seul.", true);
  } else {
    tourniquet(couleur_de(c.accent));
    ImGui::SameLine();
    texte_couleur(c.texte, "Termine dans ton navigateur. Si ton navigateur demande d’ouvrir Vartel, accepte.", true);
    // No browser opened: the address to open by hand, and the short code instead.
    if (adresse) texte_police(Face::Reguliere, kTaillePetite, c.accent, *adresse, true);
  }
  espace(6);
  if (bouton_simple("Annuler", c)) {
    if (cx.annuler_connexion) cx.annuler_connexion();
    etat.annulee = true;
  }
  if (adresse) {
    ImGui::SameLine();
    if (bouton_simple("Copier l’adresse", c) && s.copier_texte && s.copier_texte(*adresse) && e.statut)
      *e.statut = "Adresse copiée : colle-la dans ton navigateur.";
  }
  if (!code && adresse && cx.lancer_connexion_par_code) {
    ImGui::SameLine();
    if (bouton_simple("Se connecter par code", c)) cx.lancer_connexion_par_code();
  }
  if (auto erreur = cx.erreur_connexion ? cx.erreur_connexion() : std::nullopt; erreur && !code)
    texte_police(Face::Reguliere, kTaillePetite, c.accent, *erreur, true);
}

void bloc_choix(EtatAccueil& etat, const CouleursAccueil& c, const ServicesAccueil& s) {
  const auto& cx = s.connexion;
  texte_couleur(c.texte, "J’ai un lien d’invitation");
  ImGui::SetNextItemWidth(-1.0f);
  char tampon[2048];
  const std::size_t n = std::min(etat.invitation.size(), sizeof tampon - 1);
  std::copy_n(etat.invitation.data(), n, tampon);
  tampon[n] = '\0';
  const std::string indice = s.hote + "/telecharger#inv_… ou vartel://invite?token=…";
  const ImGuiID cle = avant_champ("##invitation");
  // The card and the field share the surface fill: the field is outlined, as the plain buttons.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, c.accent);
  if (ImGui::InputTextWithHint("##invitation", indice.c_str(), tampon, sizeof tampon)) etat.invitation = tampon;
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  apres_champ(cle);
  noter_widget("##invitation");
  const bool valide = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
  switch (reconnaitre_invitation(etat.invitation, cx)) {
    case Invitation::Reconnue:
      texte_police(Face::Reguliere, kTaillePetite, c.accent, "Invitation reconnue : elle part avec ta connexion.", true);
      break;
    case Invitation::Inconnue:
      texte_police(Face::Reguliere, kTaillePetite, c.surlignage, "Ce lien n’est pas une invitation Vartel.", true);
      break;
    case Invitation::Vide: break;
  }
  if (valide && reconnaitre_invitation(etat.invitation, cx) == Invitation::Reconnue)
    choisir_methode(etat, MethodeConnexion::Email, cx);
  espace(6);
  if (bouton_accent("Continuer avec Google", c)) choisir_methode(etat, MethodeConnexion::Google, cx);
  ImGui::SameLine();
  if (bouton_simple("Continuer avec mon e-mail", c)) choisir_methode(etat, MethodeConnexion::Email, cx);

  std::optional<std::pair<std::string, std::string>> resultat;
  if (etat.annulee) resultat.emplace("Connexion annulée", "Aucun compte n’est connecté. Tu peux recommencer quand tu veux.");
  else if (auto erreur = cx.erreur_connexion ? cx.erreur_connexion() : std::nullopt) resultat.emplace("Connexion impossible", *erreur);
  if (!resultat) return;
  espace(6);
  texte_police(Face::Grasse, kTailleCorps, c.surlignage, resultat->first);
  texte_police(Face::Reguliere, kTaillePetite, c.texte, resultat->second, true);
  if (etat.methode && bouton_simple("Réessayer", c)) choisir_methode(etat, *etat.methode, cx);
}

void bloc_connexion(EtatAccueil& etat, const CouleursAccueil& c, const EntreesAccueil& e, const ServicesAccueil& s) {
  const bool actif = etat.accepte;
  const bool fait = etat.accepte && e.jeton;
  const uint32_t texte = actif ? c.texte : couleur_estompee(c.texte);
  carte("connexion", actif && !fait, c, [&] {
    entete_etape(actif, fait, 2, "Ton compte", texte, c);
    if (fait) {
      texte_couleur(c.accent, texte_connecte(s.connexion.email_connecte ? s.connexion.email_connecte() : std::nullopt));
      return;
    }
    texte_couleur(actif ? c.accent : texte, "Choisis comment te connecter. La suite se passe dans ton navigateur.", true);
    if (!actif) return;
    espace(6);
    if (s.connexion.connexion_en_cours && s.connexion.connexion_en_cours()) bloc_attente(etat, c, e, s);
    else bloc_choix(etat, c, s);
  });
}

}  // namespace

void ecran_accueil(EtatAccueil& etat, const CouleursAccueil& c, const EntreesAccueil& e, const ServicesAccueil& s) {
  // Enter acts once per frame: on the first step it accepts, on the last it starts.
  const int etape = etape_accueil(etat.accepte, e.jeton);
  texte_police(Face::Grasse, kTailleTitre, c.texte, "Avant ta première correction : l’accord, puis ton compte.", true);
  espace(10);
  EntreesAccueil pour_accord = e;
  pour_accord.entree = e.entree && etape == 0;
  bloc_accord(etat, c, pour_accord, s);
  espace(8);
  bloc_connexion(etat, c, e, s);
  espace(12);
  if (etat.termine) ImGui::BeginDisabled();
  ImGui::PushStyleColor(ImGuiCol_Text, c.texte);
  case_a_cocher("Ouvrir Vartel à l’ouverture de session", etat.demarrage_auto);
  ImGui::PopStyleColor();
  noter_widget("Ouvrir Vartel à l’ouverture de session");
  if (etat.termine) ImGui::EndDisabled();
  if (etat.message) texte_police(Face::Reguliere, kTaillePetite, c.surlignage, *etat.message, true);
  espace(8);
  const bool clic = bouton_accent("Commencer", c, etat.accepte && e.jeton);
  if (clic || (e.entree && etape == 2)) commencer(etat, e.jeton, s);
}

}  // namespace vartel::ecrans
