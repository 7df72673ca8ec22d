#pragma once
// The account view's state: loads, actions, sign-out, the messages of their threads, the
// input rules the drawing applies, and the display-name cache file.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "vartel/base/canal.h"
#include "vartel/base/repeindre.h"
#include "vartel/compte/actions.h"
#include "vartel/compte/client.h"
#include "vartel/compte/enregistrements.h"

namespace vartel::compte {

inline constexpr std::size_t kNomMax = 40;
inline constexpr std::size_t kMotDePasseMin = 10;

struct EtatCompte {
  std::optional<Recepteur<ChargementCompte>> chargement;
  SectionCompte action_en_cours = SectionCompte::Profil;
  std::optional<Recepteur<MessageCompte>> reponse_action;
  std::string nom_saisi;
  std::string email_saisi;
  std::string mot_de_passe_actuel;
  std::string nouveau_mot_de_passe;
  std::string confirmation;
  std::optional<std::string> jeton;
  std::optional<Compte> compte;
  std::optional<Moi> moi;
  std::optional<std::string> erreur_chargement;
  std::map<SectionCompte, ResultatAction> resultats;
  bool edition_email = false;
  bool edition_mot_de_passe = false;
  bool suppression_demandee = false;

  // Resets and loads when the access token changed since the data were loaded.
  void suivre_jeton(const PoigneeRepeindre& repeindre);
  // Starts a load for the current session, unless there is none.
  void charger(const PoigneeRepeindre& repeindre);
  // Signs out from the view: session closed, name cache removed, state reset.
  void deconnecter();
  // Starts one action's thread; without a session, the expired-session line instead.
  void lancer_action(SectionCompte section, Action action, const PoigneeRepeindre& repeindre);
  // The view's tick: follows the token, then takes at most one message of each channel.
  void appliquer_messages(const PoigneeRepeindre& repeindre);

  bool action_en_attente() const { return reponse_action.has_value(); }

 private:
  void appliquer_chargement(ChargementCompte chargement);
  void appliquer_reponse(MessageCompte message, const PoigneeRepeindre& repeindre);
};

// ---- Rules the drawing applies before an action may start ----
std::size_t nombre_caracteres(std::string_view texte);
bool nom_trop_long(const EtatCompte& etat);
bool nom_enregistrable(const EtatCompte& etat);
bool email_envoyable(const EtatCompte& etat);
bool a_un_mot_de_passe(const EtatCompte& etat);
bool mot_de_passe_enregistrable(const EtatCompte& etat);
bool suppression_confirmee(const EtatCompte& etat);
bool seul_moyen_de_connexion(const Compte& compte, const Connexion& connexion);
bool peut_delier(const EtatCompte& etat, const Connexion& connexion);
bool peut_revoquer(const EtatCompte& etat, const Appareil& appareil);

// Success and failure colours of the result lines, by theme.
struct Couleur {
  unsigned char r, g, b;
  bool operator==(const Couleur&) const = default;
};
Couleur couleur_succes(bool sombre);
Couleur couleur_echec(bool sombre);
// The drawn result line of a section: mark, space, text; none without a line.
struct LigneResultat {
  std::string texte;
  Couleur couleur;
};
std::optional<LigneResultat> ligne_resultat(const EtatCompte& etat, SectionCompte section, bool sombre);

// ---- The display-name cache file "nom-affiche.json" ----
// The file is read back only up to this size: a larger record is not kept.
inline constexpr std::size_t kTailleMaxNomAffiche = 4096;
// The record to keep: both given, the name not empty, the file within its size.
struct NomAffiche {
  std::string email;
  std::string nom;
  bool operator==(const NomAffiche&) const = default;
};
std::optional<NomAffiche> nom_a_garder(const std::optional<std::string>& nom, const std::optional<std::string>& email);
// {"email":...,"nom":...}, compact, no final line feed.
std::string texte_nom_affiche(const NomAffiche& nom);
// Writes or removes the file in `dossier`; failures are printed "nom affiche non garde : {}".
// Returns the record kept, for the in-memory cache.
std::optional<NomAffiche> ecrire_fichier_nom_affiche(const std::optional<std::filesystem::path>& dossier,
                                                     const std::optional<std::string>& nom,
                                                     const std::optional<std::string>& email);

}  // namespace vartel::compte
