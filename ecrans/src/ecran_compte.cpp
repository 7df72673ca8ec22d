// Sections: palette and widgets · decisions · clicks · signed-out screen · signed-in
// sections (profile, sign-in means, devices, data, deletion) · entry point.
#include "vartel/ecrans/ecran_compte.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <array>

#include "vartel/compte/connexion.h"
#include "vartel/compte/services.h"
#include "vartel/compte/session.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/clavier.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"
#include "dessin.h"

namespace vartel::ecrans {

using compte::Appareil;
using compte::ClientCompte;
using compte::Compte;
using compte::Connexion;
using compte::EtatCompte;
using compte::SectionCompte;
using namespace compte;  // the rules and actions the buttons call

// ---- Widgets ----

namespace {

// The account colours are used here through three channels only, so full opacity is added.
ecrans::Couleur ecran(compte::Couleur c) { return {c.r, c.g, c.b, 255}; }
ImVec4 vec(ecrans::Couleur c) { return c.vec4(); }
ImVec4 vec(compte::Couleur c) { return ecran(c).vec4(); }

// One frame's drawing: the palette, the context and the optional trace.
struct Dessin {
  // These are references to the caller's objects, so a Dessin must not outlive the call that built
  // it.
  const Palette& palette;
  EtatCompte& etat;
  ContexteCompte& ctx;
  // Null in an ordinary frame. When set, it receives what is drawn and may also supply button
  // presses.
  TraceCompte* trace;

  // Called before the element is drawn, so the trace follows drawing order. `couleur` is filled in
  // only for text whose colour carries a meaning, such as success or failure.
  void noter(std::string texte, bool bouton, bool actif, std::optional<compte::Couleur> couleur = std::nullopt) {
    if (trace) trace->elements.push_back({std::move(texte), bouton, actif, couleur});
  }
  // Tells whether the trace asks for this button to be pressed. The entry is removed when found,
  // so one request presses once; when several buttons share a label, the first one drawn takes it.
  bool presse(const std::string& texte) {
    if (!trace) return false;
    const auto it = trace->a_presser.find(texte);
    if (it == trace->a_presser.end()) return false;
    trace->a_presser.erase(it);
    return true;
  }

  // Wrapped at `largeur` points, or at the area's edge when 0.
  void label(const std::string& texte, ImVec4 couleur, ImFont* police = nullptr, std::optional<compte::Couleur> note = {},
             float largeur = 0.0f) {
    // `note` goes to the trace and `couleur` to the screen; a caller who wants the colour recorded
    // has to pass both.
    noter(texte, false, true, note);
    // A null font keeps the current one. The pop below repeats this test so that the font stack
    // stays balanced.
    if (police) ImGui::PushFont(police);
    ImGui::PushStyleColor(ImGuiCol_Text, couleur);
    texte_enveloppe(texte, largeur, true);
    ImGui::PopStyleColor();
    if (police) ImGui::PopFont();
  }
  void label(const std::string& texte, float largeur = 0.0f) { label(texte, vec(palette.texte), nullptr, {}, largeur); }
  void fort(const std::string& texte, float largeur = 0.0f) {
    label(texte, vec(palette.texte), police(Face::Grasse), {}, largeur);
  }
  void rouge(const std::string& texte) {
    // One colour value serves both the drawing and the trace, so the two cannot differ.
    const compte::Couleur c = couleur_echec(ctx.sombre);
    label(texte, vec(c), nullptr, c);
  }
  void espace(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

  void titre_section(const std::string& texte) {
    noter(texte, false, true);
    ecrans::titre_section(texte, palette);
  }
  void texte_section(const std::string& texte) {
    label(texte);
    espace(4);
  }
  void entete_section(const std::string& titre, const std::string& texte) {
    titre_section(titre);
    texte_section(texte);
  }

  // The toolkit's accent button with `fond` as its accent; a disabled one reports no click.
  bool bouton_rempli(const std::string& texte, ecrans::Couleur fond, bool actif) {
    noter(texte, true, actif);
    // The button takes its fill from the palette it is given, so a copy is altered and the
    // screen's own palette is left alone.
    Palette p = palette;
    p.accent = fond;
    if (!actif) ImGui::BeginDisabled();
    const bool clic = ecrans::bouton_accent(texte, p);
    if (!actif) ImGui::EndDisabled();
    noter_widget(texte);
    // `actif` is tested last: a press requested by the trace on a disabled button is used up but
    // reports no click.
    return (clic || presse(texte)) && actif;
  }
  bool bouton_accent(const std::string& texte, bool actif = true) { return bouton_rempli(texte, palette.accent, actif); }

  // A one-line field; true when Enter was pressed in it.
  bool champ(const char* id, std::string& valeur, const char* indice, float largeur, bool masque = false) {
    // The trace gets the hint in brackets, for example "[Nouvelle adresse e-mail]", and not what
    // was typed, which may be a password.
    noter(std::string("[") + indice + "]", false, true);
    ImGui::SetNextItemWidth(largeur);
    // With this flag the return value means Enter, not an edit.
    ImGuiInputTextFlags drapeaux = ImGuiInputTextFlags_EnterReturnsTrue;
    if (masque) drapeaux |= ImGuiInputTextFlags_Password;
    const ImGuiID cle = avant_champ(id);
    const bool entree = ImGui::InputTextWithHint(id, indice, &valeur, drapeaux);
    apres_champ(cle);
    noter_widget(id);
    return entree;
  }

  // A strong name over a second line, then a button at the right edge; the two lines wrap
  // before the button, however long. True when it was pressed.
  bool rangee(const std::string& nom, const std::string& detail, const std::string& bouton, bool actif) {
    const float gauche = ImGui::GetCursorPosX();
    const float largeur = ImGui::GetContentRegionAvail().x;
    // Room for the button and the gap before it. In a row of 400, with a button of 90 and a
    // spacing of 8, the text gets 302 and the button starts 310 from the left.
    const float place_bouton = bouton.empty() ? 0.0f : largeur_bouton(bouton) + ImGui::GetStyle().ItemSpacing.x;
    // The floor is 1 and not 0, because a width of 0 means "up to the area's edge" for label, and
    // the text would run under the button.
    const float texte = std::max(1.0f, largeur - place_bouton);
    // Grouped, the two lines count as one item, so SameLine puts the button beside the whole block
    // rather than beside the second line.
    ImGui::BeginGroup();
    fort(nom, texte);
    label(detail, texte);
    ImGui::EndGroup();
    // An empty label means a row without a button, which can therefore report no press.
    if (bouton.empty()) return false;
    ImGui::SameLine(gauche + largeur - largeur_bouton(bouton));
    return bouton_accent(bouton, actif);
  }

  // Shows the outcome of the section's last action, and draws nothing when ligne_resultat has none
  // to give.
  void ligne(SectionCompte section) {
    const auto l = ligne_resultat(etat, section, ctx.sombre);
    if (l) label(l->texte, vec(l->couleur), nullptr, l->couleur);
  }

  void tourniquet() {
    noter("(chargement)", false, true);
    ecrans::tourniquet(palette.accent);
    // Each frame with the spinner asks for the next repaint, so that it keeps turning without any
    // input from the user.
    if (ctx.repeindre) ctx.repeindre->demander();
  }
};

// One action at a time for the whole account: the buttons use this to grey out, and the click
// functions test it again.
bool libre(const EtatCompte& etat) { return !etat.action_en_attente(); }

}  // namespace

// ---- Decisions ----

std::string adresse_affichee(const EtatCompte& etat, const std::optional<std::string>& email_session) {
  // The loaded account comes first, then the session's address, which can fill in before the
  // account has arrived.
  if (etat.compte && etat.compte->email) return *etat.compte->email;
  if (email_session) return *email_session;
  return "Adresse inconnue";
}

std::string statut_mot_de_passe(const EtatCompte& etat) {
  // An account not loaded yet is not the same as an account without a password, hence a neutral
  // sign.
  if (!etat.compte) return "\u2026";
  if (!etat.compte->motDePasse) {
    std::string fournisseurs;
    for (const auto& c : etat.compte->connexions) {
      // The separator goes in only once a name is there: two providers A and B give "A ou B", a
      // single one gives just its name.
      if (!fournisseurs.empty()) fournisseurs += " ou ";
      fournisseurs += nom_fournisseur(c.fournisseur);
    }
    return "Aucun : tu te connectes par " + fournisseurs;
  }
  // A password on an unverified address exists but cannot be used yet, and the text says so.
  if (!etat.compte->emailVerifie) return "Défini, actif une fois ton adresse vérifiée";
  return "Défini";
}

std::string libelle_bouton_mot_de_passe(const EtatCompte& etat) {
  // While the form is open the same button closes it, whatever the state of the password.
  if (etat.edition_mot_de_passe) return "Annuler";
  return a_un_mot_de_passe(etat) ? "Changer le mot de passe" : "Ajouter un mot de passe";
}

std::string libelle_enregistrer_mot_de_passe(const EtatCompte& etat) {
  return a_un_mot_de_passe(etat) ? "Enregistrer le mot de passe" : "Ajouter le mot de passe";
}

std::string detail_connexion(const Compte& compte, const Connexion& connexion) {
  // When another means remains, the linked address is enough; the advice below is only for a link
  // that cannot be removed yet.
  if (!seul_moyen_de_connexion(compte, connexion)) return connexion.email.value_or("Lié à ton compte");
  return connexion.email.value_or("Lié") + " · " +
         (compte.motDePasse
              ? "seul moyen de connexion : valide ton adresse avec le lien reçu par e-mail pour pouvoir le délier"
              : "seul moyen de connexion : ajoute un mot de passe pour pouvoir le délier");
}

// Builds the line from the parts that are known. A date that date_en_clair cannot turn into text
// is left out like a missing one.
std::string ligne_appareil(const Appareil& a) {
  std::vector<std::string> parties;
  if (auto d = date_en_clair(a.cree_le)) parties.push_back("Connecté le " + *d);
  if (a.vu_le) {
    if (auto d = date_en_clair(*a.vu_le)) parties.push_back("vu le " + *d);
  }
  if (a.version) parties.push_back("version " + *a.version);
  // Guards the access to parties[0] below when neither a date nor a version is known.
  if (parties.empty()) return "Connecté";
  std::string ligne = parties[0];
  for (std::size_t i = 1; i < parties.size(); ++i) ligne += " · " + parties[i];
  return ligne;
}

std::string texte_nom_trop_long() { return std::to_string(kNomMax) + " caractères au plus."; }

// ---- Clicks ----

void basculer_edition_email(EtatCompte& etat) {
  // The section's last message is dropped, so that an old success or failure does not stay beside
  // the form being opened or closed.
  etat.resultats.erase(SectionCompte::Profil);
  etat.edition_email = !etat.edition_email;
}

void basculer_edition_mot_de_passe(EtatCompte& etat) {
  etat.resultats.erase(SectionCompte::MoyensConnexion);
  // Both fields are emptied on opening and on closing, so a password typed and then cancelled does
  // not come back with the form.
  etat.mot_de_passe_actuel.clear();
  etat.nouveau_mot_de_passe.clear();
  etat.edition_mot_de_passe = !etat.edition_mot_de_passe;
}

void demander_suppression(EtatCompte& etat) {
  etat.resultats.erase(SectionCompte::Suppression);
  // First of two steps: nothing is deleted here, the section only switches to its confirmation
  // form.
  etat.suppression_demandee = true;
}

void annuler_suppression(EtatCompte& etat) {
  etat.suppression_demandee = false;
  // The typed word is cleared too, so a later request starts from an empty field and has to be
  // confirmed afresh.
  etat.confirmation.clear();
}

bool enregistrer_nom(EtatCompte& etat, const PoigneeRepeindre& repeindre) {
  // The button is already greyed out by the same tests, but Enter in the field arrives here
  // without passing through it. The other click functions repeat their tests as well.
  if (!nom_enregistrable(etat) || !libre(etat)) return false;
  // A copy captured by value: the action works on the name as it was at the click, even if the
  // field is edited afterwards.
  std::string nom(core::rogner(etat.nom_saisi));
  etat.lancer_action(SectionCompte::Profil, [nom](const ClientCompte& c) { return changer_nom(c, nom); }, repeindre);
  return true;
}

bool envoyer_lien(EtatCompte& etat, const PoigneeRepeindre& repeindre) {
  // Same double entry as for the name: both the button and Enter in the field lead here.
  if (!email_envoyable(etat) || !libre(etat)) return false;
  std::string email(core::rogner(etat.email_saisi));
  etat.lancer_action(SectionCompte::Profil, [email](const ClientCompte& c) { return changer_email(c, email); },
                     repeindre);
  return true;
}

bool enregistrer_mot_de_passe(EtatCompte& etat, const PoigneeRepeindre& repeindre) {
  // The checks come before the move below, so a refused attempt leaves both fields as they were
  // typed.
  if (!mot_de_passe_enregistrable(etat) || !libre(etat)) return false;
  std::string actuel = std::move(etat.mot_de_passe_actuel);
  // A moved-from string has no guaranteed content; the clear makes sure the current password is
  // gone from the state. The new one is copied and stays there.
  etat.mot_de_passe_actuel.clear();
  std::string nouveau = etat.nouveau_mot_de_passe;
  // Tells changer_mot_de_passe whether it replaces a password or adds the first one, as known at
  // the click.
  const bool existe = a_un_mot_de_passe(etat);
  etat.lancer_action(
      SectionCompte::MoyensConnexion,
      [actuel, nouveau, existe](const ClientCompte& c) { return changer_mot_de_passe(c, actuel, nouveau, existe); },
      repeindre);
  return true;
}

bool delier(EtatCompte& etat, const Connexion& connexion, const PoigneeRepeindre& repeindre) {
  // peut_delier is also what enables the button in section_connexion, so the screen and this
  // function apply the same rule.
  if (!peut_delier(etat, connexion)) return false;
  etat.lancer_action(SectionCompte::MoyensConnexion,
                     [connexion](const ClientCompte& c) { return delier_connexion(c, connexion); }, repeindre);
  return true;
}

bool revoquer(EtatCompte& etat, const Appareil& appareil, const PoigneeRepeindre& repeindre) {
  if (!peut_revoquer(etat, appareil)) return false;
  // The device is captured by copy, so the action does not depend on the list it came from.
  etat.lancer_action(SectionCompte::Appareils,
                     [appareil](const ClientCompte& c) { return revoquer_appareil(c, appareil); }, repeindre);
  return true;
}

bool exporter(EtatCompte& etat, const PoigneeRepeindre& repeindre) {
  // The export needs no input, so a pending action is the only thing that stops it.
  if (!libre(etat)) return false;
  etat.lancer_action(SectionCompte::Donnees, [](const ClientCompte& c) { return exporter_donnees(c); }, repeindre);
  return true;
}

bool supprimer(EtatCompte& etat, const PoigneeRepeindre& repeindre) {
  // Both conditions are tested here again, so the deletion cannot start without the confirmation,
  // whatever the state of the button.
  if (!libre(etat) || !suppression_confirmee(etat)) return false;
  etat.lancer_action(SectionCompte::Suppression, supprimer_compte, repeindre);
  return true;
}

// ---- Signed-out screen ----

namespace {

void ecran_deconnecte(Dessin& d) {
  d.entete_section("Se connecter", "Vartel s’utilise avec ton compte : e-mail ou Google. La connexion s’ouvre dans ton navigateur.");
  // Every callback of the context may be empty; each is tested before its call and a missing one
  // counts as having nothing to show.
  const auto code = d.ctx.code_court ? d.ctx.code_court() : std::nullopt;
  const bool en_cours = d.ctx.connexion_en_cours && d.ctx.connexion_en_cours();
  // A code takes precedence over the browser message when both apply, since it has to be read and
  // typed elsewhere.
  if (code) {
    d.label("Code de connexion");
    d.label(*code, vec(d.palette.accent_clair), police(Face::ChasseGrasse, 28.0f));
  } else if (en_cours) {
    d.label("Termine la connexion dans ton navigateur.", vec(d.palette.texte), police(Face::Oblique));
    // No browser opened: the address to open by hand (its copy button follows).
    if (const auto adresse = d.ctx.adresse_connexion ? d.ctx.adresse_connexion() : std::nullopt)
      d.label(*adresse, vec(d.palette.accent), police(Face::Reguliere, kTaillePetite));
  }
  // Greyed out while a sign-in is running, so a second one is not started over it. The button for
  // a code stays usable until a code is shown.
  if (d.bouton_accent("Se connecter", !en_cours) && d.ctx.commencer_connexion) d.ctx.commencer_connexion();
  if (!code) {
    ImGui::SameLine();
    if (d.bouton_accent("Se connecter par code") && d.ctx.lancer_connexion_par_code) d.ctx.lancer_connexion_par_code();
  }
  // Depends on the address alone, so the copy button can also appear next to a code, when the
  // address itself is not written out.
  if (const auto adresse = d.ctx.adresse_connexion ? d.ctx.adresse_connexion() : std::nullopt) {
    ImGui::SameLine();
    // The conditions run from left to right: the button is drawn first, then the copy is tried,
    // and the status message is set only if the copy reports success.
    if (d.bouton_accent("Copier l’adresse") && d.ctx.copier_texte && d.ctx.copier_texte(*adresse) && d.ctx.statut)
      *d.ctx.statut = "Adresse copiée : colle-la dans ton navigateur.";
  }
  if (const auto erreur = d.ctx.erreur_connexion ? d.ctx.erreur_connexion() : std::nullopt) d.rouge(*erreur);
}

// ---- Signed-in sections ----

void section_profil(Dessin& d) {
  EtatCompte& e = d.etat;
  d.entete_section("Profil", 
      "Ton nom s’affiche dans l’app et dans ton espace. Ton adresse sert à te connecter et à recevoir les e-mails de "
      "Vartel.");
  d.fort("Nom affiché");
  const bool entree_nom = d.champ("##nom", e.nom_saisi, "Ton nom ou ton prénom", 260);
  ImGui::SameLine();
  const bool clic_nom = d.bouton_accent("Enregistrer", nom_enregistrable(e) && libre(e));
  if (nom_trop_long(e)) d.rouge(texte_nom_trop_long());
  // Enter and the button share one path. enregistrer_nom checks the name again, so Enter on an
  // invalid one has no effect.
  if (clic_nom || entree_nom) enregistrer_nom(e, d.ctx.repeindre);

  d.espace(6);
  d.fort("Adresse e-mail");
  const std::optional<std::string> email_session = d.ctx.email_session ? d.ctx.email_session() : std::nullopt;
  d.fort(adresse_affichee(e, email_session));
  // Without a loaded account nothing is known about verification, so neither label is shown.
  if (e.compte) {
    ImGui::SameLine();
    if (e.compte->emailVerifie) {
      const compte::Couleur c = couleur_succes(d.ctx.sombre);
      d.label("✔ Vérifiée", vec(c), nullptr, c);
    } else {
      const compte::Couleur c = couleur_echec(d.ctx.sombre);
      d.label("Pas encore vérifiée", vec(c), nullptr, c);
    }
  }
  ImGui::SameLine();
  // The switch takes effect at once: the test below already sees the new state and draws or hides
  // the form in this same frame.
  if (d.bouton_accent(e.edition_email ? "Annuler" : "Changer d’adresse", libre(e))) basculer_edition_email(e);
  if (e.edition_email) {
    d.label("Un lien de confirmation part à la nouvelle adresse. Ton adresse ne change qu’après le clic sur ce lien.");
    const bool entree = d.champ("##email", e.email_saisi, "Nouvelle adresse e-mail", 260);
    ImGui::SameLine();
    const bool clic = d.bouton_accent("Envoyer le lien", libre(e) && email_envoyable(e));
    if (clic || entree) envoyer_lien(e, d.ctx.repeindre);
  }
  // The name and the address share this section, hence a single result line for both.
  d.ligne(SectionCompte::Profil);
  d.espace(12);
}

void section_connexion(Dessin& d) {
  EtatCompte& e = d.etat;
  d.entete_section("Connexion", "Les moyens d’ouvrir ton compte. Il en reste toujours au moins un.");
  // Until the account is loaded the label is empty, so the row has no button and the form cannot
  // be opened from here.
  if (d.rangee("Mot de passe", statut_mot_de_passe(e), e.compte ? libelle_bouton_mot_de_passe(e) : "", libre(e)))
    basculer_edition_mot_de_passe(e);
  if (e.edition_mot_de_passe) {
    // The current password is asked for only if there is one. Enter is ignored in both fields:
    // only the button saves.
    if (a_un_mot_de_passe(e)) d.champ("##actuel", e.mot_de_passe_actuel, "Mot de passe actuel", 300, true);
    const std::string indice = "Nouveau mot de passe (" + std::to_string(kMotDePasseMin) + " caractères minimum)";
    d.champ("##nouveau", e.nouveau_mot_de_passe, indice.c_str(), 300, true);
    if (d.bouton_accent(libelle_enregistrer_mot_de_passe(e), mot_de_passe_enregistrable(e) && libre(e)))
      enregistrer_mot_de_passe(e, d.ctx.repeindre);
  }
  if (e.compte) {
    // The link to remove is copied during the loop and acted on after it, so that starting the
    // action cannot disturb the list being walked.
    std::optional<Connexion> choisie;
    int rang = 0;
    for (const auto& c : e.compte->connexions) {
      // The rows all carry the same "Délier" label, and the rank keeps their buttons apart.
      PorteeId id(rang++);
      d.espace(4);
      if (d.rangee(nom_fournisseur(c.fournisseur), detail_connexion(*e.compte, c), "Délier", peut_delier(e, c)))
        choisie = c;
    }
    if (choisie) delier(e, *choisie, d.ctx.repeindre);
  }
  d.ligne(SectionCompte::MoyensConnexion);
  d.espace(12);
}

void section_appareils(Dessin& d) {
  EtatCompte& e = d.etat;
  d.entete_section("Appareils", "Les appareils connectés à ton compte. Un appareil révoqué doit se reconnecter.");
  // Three cases are drawn: an empty list, a list, and a load under way. If there is no data and no
  // load, only the title and the result line appear; ecran_connecte shows a load error at the top.
  if (e.moi && e.moi->appareils.empty()) {
    d.label("Aucun appareil connecté.");
  } else if (e.moi) {
    std::optional<Appareil> choisi;
    int rang = 0;
    for (const auto& a : e.moi->appareils) {
      PorteeId id(rang++);
      if (d.rangee(nom_appareil(a), ligne_appareil(a), "Révoquer", peut_revoquer(e, a))) choisi = a;
    }
    // As with the links, the device is acted on once the loop is over.
    if (choisi) revoquer(e, *choisi, d.ctx.repeindre);
  } else if (e.chargement) {
    d.tourniquet();
  }
  d.ligne(SectionCompte::Appareils);
  d.espace(12);
}

void section_donnees(Dessin& d) {
  d.entete_section("Données", 
      "Une sauvegarde de tout ce que le service garde de ton compte, en JSON, dans ton dossier Téléchargements. Ton "
      "journal et ton dictionnaire restent sur cet ordinateur.");
  if (d.bouton_accent("Télécharger mes données", libre(d.etat))) exporter(d.etat, d.ctx.repeindre);
  d.ligne(SectionCompte::Donnees);
  d.espace(12);
}

void section_suppression(Dessin& d) {
  EtatCompte& e = d.etat;
  d.entete_section("Zone sensible", 
      "Supprimer ton compte efface ton adresse, tes connexions, tes appareils et ta consommation. Ton journal et ton "
      "dictionnaire restent sur cet ordinateur.");
  if (!e.suppression_demandee) {
    // The choice of branch is already made, so the confirmation form appears at the next frame.
    if (d.bouton_accent("Supprimer mon compte…", libre(e))) demander_suppression(e);
  } else {
    d.rouge("Tape « supprimer » pour confirmer. La suppression est définitive.");
    d.champ("##confirmation", e.confirmation, "supprimer", 260);
    // Uses the failure colour as its fill, to stand apart from the ordinary buttons, and stays
    // greyed out until the confirmation is accepted.
    if (d.bouton_rempli("Supprimer définitivement", ecran(couleur_echec(d.ctx.sombre)),
                        libre(e) && suppression_confirmee(e)))
      supprimer(e, d.ctx.repeindre);
    ImGui::SameLine();
    // Left active even while an action is pending; it closes the form but does not stop an action
    // already started.
    if (d.bouton_accent("Annuler")) annuler_suppression(e);
  }
  d.ligne(SectionCompte::Suppression);
  d.espace(10);
}

void ecran_connecte(Dessin& d) {
  if (d.etat.erreur_chargement) d.rouge(*d.etat.erreur_chargement);
  section_profil(d);
  section_connexion(d);
  section_appareils(d);
  section_donnees(d);
  section_suppression(d);
  // Comes after all the sections, so the state they read is not changed by a sign-out halfway
  // through the drawing.
  if (d.bouton_accent("Se déconnecter", libre(d.etat))) d.etat.deconnecter();
}

}  // namespace

// ---- Entry point ----

ContexteCompte contexte_compte(bool sombre, std::optional<std::string>* statut, PoigneeRepeindre repeindre) {
  // Neither copier_texte nor domaine is assigned here: the caller sets them, and without the first
  // the copy button has no effect.
  ContexteCompte c;
  c.sombre = sombre;
  c.statut = statut;
  c.repeindre = std::move(repeindre);
  c.code_court = compte::code_court;
  c.connexion_en_cours = compte::connexion_en_cours;
  c.adresse_connexion = compte::adresse_connexion;
  c.erreur_connexion = compte::erreur_connexion;
  // The service is looked up at each call rather than kept, so the screen gets the session's
  // address as it is at that moment.
  c.email_session = [] { return compte::services().email_session(); };
  c.commencer_connexion = [] { compte::commencer_connexion(compte::kMethodeEmail, std::nullopt); };
  c.lancer_connexion_par_code = [] { compte::lancer_connexion_par_code(std::nullopt); };
  return c;
}

// Exact match, first in drawing order, or null. The pointer leads into `elements` and is no longer
// valid once that list grows or is cleared.
const TraceCompte::Element* TraceCompte::trouver(std::string_view texte) const {
  for (const auto& e : elements) {
    if (e.texte == texte) return &e;
  }
  return nullptr;
}

// Compares beginnings only, which suits texts with a variable end. An empty prefix matches as soon
// as one element was recorded.
bool TraceCompte::contient(std::string_view debut) const {
  for (const auto& e : elements) {
    if (e.texte.starts_with(debut)) return true;
  }
  return false;
}

void ecran_compte(const Palette& palette, EtatCompte& etat, ContexteCompte& contexte, TraceCompte* trace) {
  // The values follow the order in which the members are declared, so a reordering there has to be
  // repeated here.
  Dessin d{palette, etat, contexte, trace};
  PorteeId portee("compte");
  d.label("Ton profil, tes moyens de connexion, tes appareils et tes données, avec les mêmes réglages que ton espace "
          "sur " + contexte.domaine + ".");
  d.espace(8);
  // The token alone picks the screen. The account data may still be missing on the signed-in one,
  // and its sections allow for that.
  if (!etat.jeton) ecran_deconnecte(d);
  else ecran_connecte(d);
  // Drawn under both screens, so the outcome of a sign-out stays visible after the switch to the
  // signed-out one.
  d.ligne(SectionCompte::Deconnexion);
}

}  // namespace vartel::ecrans
