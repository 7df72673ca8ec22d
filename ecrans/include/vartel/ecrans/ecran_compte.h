#pragma once
// The account screen: its decisions as plain functions over EtatCompte, and its drawing.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vartel/base/repeindre.h"
#include "vartel/compte/etat_compte.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

// What the screen needs of the window and the session.
struct ContexteCompte {
  bool sombre = false;
  std::optional<std::string>* statut = nullptr;  // the window's status line
  PoigneeRepeindre repeindre;
  std::string domaine = "vartel.fr";  // the site named at the top
  std::function<std::optional<std::string>()> code_court;
  std::function<bool()> connexion_en_cours;
  std::function<std::optional<std::string>()> adresse_connexion;
  std::function<std::optional<std::string>()> erreur_connexion;
  std::function<std::optional<std::string>()> email_session;
  std::function<void()> commencer_connexion;        // e-mail method, no invitation
  std::function<void()> lancer_connexion_par_code;  // no invitation
  // Puts text on the clipboard; on failure sets the status line itself and answers false.
  std::function<bool(const std::string&)> copier_texte;
};

// The session's own calls in every hook but `copier_texte` (the window's clipboard).
ContexteCompte contexte_compte(bool sombre, std::optional<std::string>* statut, PoigneeRepeindre repeindre);

// ---- Decisions ----
// The address shown: the account's, else the session's, else "Adresse inconnue".
std::string adresse_affichee(const compte::EtatCompte& etat, const std::optional<std::string>& email_session);
std::string statut_mot_de_passe(const compte::EtatCompte& etat);
std::string libelle_bouton_mot_de_passe(const compte::EtatCompte& etat);
std::string libelle_enregistrer_mot_de_passe(const compte::EtatCompte& etat);
// The second line of a linked provider's row.
std::string detail_connexion(const compte::Compte& compte, const compte::Connexion& connexion);
// "Connecté le {}", "vu le {}", "version {}" joined by " · "; "Connecté" when none is left.
std::string ligne_appareil(const compte::Appareil& appareil);
std::string texte_nom_trop_long();

// The clicks, as the buttons run them.
void basculer_edition_email(compte::EtatCompte& etat);
void basculer_edition_mot_de_passe(compte::EtatCompte& etat);
void demander_suppression(compte::EtatCompte& etat);
void annuler_suppression(compte::EtatCompte& etat);
// Start their action when its rule holds and none is pending; true when started (or refused
// for want of a session).
bool enregistrer_nom(compte::EtatCompte& etat, const PoigneeRepeindre& repeindre);
bool envoyer_lien(compte::EtatCompte& etat, const PoigneeRepeindre& repeindre);
bool enregistrer_mot_de_passe(compte::EtatCompte& etat, const PoigneeRepeindre& repeindre);
bool delier(compte::EtatCompte& etat, const compte::Connexion& connexion, const PoigneeRepeindre& repeindre);
bool revoquer(compte::EtatCompte& etat, const compte::Appareil& appareil, const PoigneeRepeindre& repeindre);
bool exporter(compte::EtatCompte& etat, const PoigneeRepeindre& repeindre);
bool supprimer(compte::EtatCompte& etat, const PoigneeRepeindre& repeindre);

// ---- Drawing ----
// What one frame drew, for tests: every label and button with its enabled state, and the
// buttons to press in that frame (by text; only an enabled one reports its click).
struct TraceCompte {
  struct Element {
    std::string texte;
    bool bouton = false;
    bool actif = true;
    std::optional<compte::Couleur> couleur;
  };
  std::vector<Element> elements;
  std::multiset<std::string> a_presser;
  const Element* trouver(std::string_view texte) const;
  bool contient(std::string_view debut) const;
};

// Draws the screen in the current ImGui window.
void ecran_compte(const Palette& palette, compte::EtatCompte& etat, ContexteCompte& contexte,
                  TraceCompte* trace = nullptr);

}  // namespace vartel::ecrans
