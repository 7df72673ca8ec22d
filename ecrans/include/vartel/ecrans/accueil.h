#pragma once
// The welcome screen of a first start: consent, sign-in, the session-start choice, then
// "Commencer". Decisions are plain functions; `ecran_accueil` draws with Dear ImGui.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/resultat.h"

namespace vartel::ecrans {

enum class MethodeConnexion { Google, Email };

struct EtatAccueil {
  std::string invitation;
  std::optional<std::string> message;
  bool accepte = false;
  bool demarrage_auto = true;
  bool termine = false;
  bool annulee = false;
  std::optional<MethodeConnexion> methode;
};

// What the screen needs of the sign-in; the account library provides it.
struct ConnexionAccueil {
  std::function<bool()> connexion_en_cours;
  std::function<std::optional<std::string>()> code_court;
  std::function<std::optional<std::string>()> adresse_connexion;
  std::function<std::optional<std::string>()> erreur_connexion;
  // The signed-in address, when the session knows one.
  std::function<std::optional<std::string>()> email_connecte;
  std::function<std::optional<std::string>(std::string_view)> jeton_invitation;
  // Starts the browser (or short-code) sign-in, with the invitation token when there is one.
  std::function<void(MethodeConnexion, std::optional<std::string>)> commencer_connexion;
  std::function<void()> annuler_connexion;
  std::function<void()> lancer_connexion_par_code;  // no invitation
};

// The files "Commencer" touches are the caller's: the screen only decides when.
struct ServicesAccueil {
  ConnexionAccueil connexion;
  std::function<Resultat<std::filesystem::path>()> dossier_donnees;
  // Sets (true) or removes (false) the session-start entry; the failure's text.
  std::function<Resultat<void>(bool)> regler_demarrage;
  // Writes the first-start marker in the data folder; the failure's text names the file.
  std::function<Resultat<void>(const std::filesystem::path&)> ecrire_marqueur;
  // Asks for the guided tour, or hides the window when it was already seen.
  std::function<void()> visite_a_faire;
  std::function<bool(const std::string&)> copier_texte;  // false on failure
  std::function<void(const std::string&)> ouvrir_adresse;
  std::string site;  // "https://host" of the legal pages
  std::string hote;  // the site's host name, for the invitation hint
};

// Colours as 0xAABBGGRR, the toolkit's packing.
struct CouleursAccueil {
  uint32_t texte, surface, accent, surlignage;
};

// Computed by the caller each frame.
struct EntreesAccueil {
  bool jeton = false;  // an access token is present
  bool entree = false;  // Enter pressed with no widget focused
  std::optional<std::string>* statut = nullptr;  // the window's status line
};

// 0 before consent, 1 consent without token, 2 both.
int etape_accueil(bool accepte, bool jeton);
uint32_t couleur_estompee(uint32_t couleur);
// The straight-alpha form the toolkit blends of a premultiplied colour (as the faded one is):
// the faded text is the text colour at 40 % opacity, not a darker colour at 40 %.
uint32_t couleur_droite(uint32_t premultipliee);
std::string texte_connecte(const std::optional<std::string>& email);

enum class Invitation { Vide, Reconnue, Inconnue };
Invitation reconnaitre_invitation(std::string_view texte, const ConnexionAccueil& connexion);

// Clears the cancellation, remembers the method and starts the sign-in.
void choisir_methode(EtatAccueil& etat, MethodeConnexion methode, const ConnexionAccueil& connexion);
// What "Commencer" does: session start, marker, then the tour.
void commencer(EtatAccueil& etat, bool jeton, const ServicesAccueil& services);

void ecran_accueil(EtatAccueil& etat, const CouleursAccueil& couleurs, const EntreesAccueil& entrees,
                   const ServicesAccueil& services);

}  // namespace vartel::ecrans
