#pragma once
// The sign-in gate in front of the five gesture views, and the header row above every view.
// What is shown is decided by plain functions (tests call them without a display); the
// drawing is Dear ImGui.
#include <functional>
#include <optional>
#include <string>

#include <imgui.h>

#include "vartel/compte/session.h"
#include "vartel/ecrans/theme.h"

namespace vartel::ecrans {

// --- decisions ---

// The gate takes the view's place: a gesture view while no access token exists.
bool porte_remplace_la_vue(bool vue_geste, bool jeton_present);

// The session as the gate reads it each frame.
struct EtatPorte {
  std::optional<std::string> code;     // code_court
  std::optional<std::string> adresse;  // adresse_connexion
  std::optional<std::string> erreur;   // erreur_connexion
  bool en_cours = false;               // connexion_en_cours
};
EtatPorte lire_etat_porte();

// What the gate shows: its lines (the code, when there is one, apart), its buttons, its error.
struct ContenuPorte {
  std::optional<std::string> code;
  std::string texte;                  // the line under the code, or the only line
  bool texte_italique = false;
  // The address to open by hand, above the buttons: a browser sign-in whose browser did
  // not open (with a code, the page is the code's and the code is what matters).
  std::optional<std::string> adresse;
  bool copier_adresse = false;        // "Copier l'adresse"
  bool se_connecter = false;          // "Se connecter"
  bool par_code = false;              // "Se connecter par code"
  std::optional<std::string> erreur;  // under the buttons
};
ContenuPorte contenu_porte(const EtatPorte& etat);

// The account entry of the header row: none on the account and welcome views.
struct NomAffiche {
  std::string email, nom;
};
std::optional<std::string> libelle_compte(bool vue_sans_entree, bool jeton_present,
                                          const compte::StatutSession& statut,
                                          const std::optional<NomAffiche>& nom_en_cache);

// --- drawing ---

struct ClicsPorte {
  bool copier_adresse = false, se_connecter = false, par_code = false, fermer = false;
};
// Draws the gate's body and reports the clicks of this frame. `police_code`: the font of the
// code at 28 points (the toolkit's 28-point face when none).
ClicsPorte dessiner_porte(const ContenuPorte& contenu, const Palette& palette, ImFont* police_code = nullptr);

// Draws the header row; true when the account entry was clicked.
bool dessiner_entete(const std::string& titre_vue, const std::optional<std::string>& libelle,
                     const Palette& palette);

// What the gate's buttons act on, lent by the window.
struct ContextePorte {
  std::optional<std::string>* statut = nullptr;  // the window's status line
  bool* fermer = nullptr;                        // the close request
  std::function<bool(const std::string&)> copier_texte;
};
// Acts on this frame's clicks: copy the address, start a sign-in of either kind, close.
void agir_porte(const ClicsPorte& clics, const EtatPorte& etat, ContextePorte& fenetre);

// One frame of the panel's body: the header row, 6 points, then the view or the gate.
// Returns true when the account entry was clicked (the caller opens the account view).
struct PageFenetre {
  std::string titre_vue;
  bool vue_geste = false;
  bool vue_sans_entree = false;  // account and welcome views
  bool jeton_present = false;
  std::optional<NomAffiche> nom_en_cache;
};
bool porte_connexion(const PageFenetre& page, const Palette& palette, ContextePorte& fenetre,
                     const std::function<void()>& dessiner_vue, ImFont* police_code = nullptr);

}  // namespace vartel::ecrans
