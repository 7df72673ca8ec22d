#pragma once
// The tray: its icon image, its menu rows with the status line, and the tray steps of a
// frame (menu choices, status line, enabled states), which hand back what the App must run.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gestes/raccourcis.h"
#include "vartel/base/canal.h"
#include "vartel/base/image_rgba.h"
#include "vartel/compte/session.h"
#include "vartel/plateforme/zone_notification.h"

namespace vartel::coquille {

enum class ActionMenu : uint8_t { Geste = 0, CollerTexte = 1, Vue = 2, MonEspace = 3, MisesAJour = 4, Quitter = 5 };

struct EntreeMenu {
  std::string id;
  ActionMenu action;
  uint8_t valeur = 0;  // a Geste or a Vue; ignored by the other actions
};

// The gesture label, with four spaces and the shortcut when the registry holds one.
std::string libelle_geste_menu(Geste geste, const RegistreRaccourcis* registre);

// The status item's text: "État : déconnecté", "État : connecté : {e-mail}"...
std::string ligne_etat(const compte::StatutSession& statut, bool jeton);

// The 32 x 32 disc of the icon.
ImageRgba image_icone_zone();

// The web site's host name, as the web-space item shows it.
std::string domaine_site();

// What the tray's two session items and the web-space item start; tests give their own.
struct ServicesZone {
  std::function<void()> connexion;  // the e-mail sign-in, no invitation
  std::function<void()> deconnexion;
  std::function<void()> ouvrir_espace;  // runs on a detached thread
  std::function<compte::StatutSession()> statut;
  std::function<bool()> coffre_en_attente;  // the vault has not answered for a new sign-in
};
ServicesZone services_zone_par_defaut();
// The session as the tray shows it.
compte::StatutSession statut_affiche(const ServicesZone& services);

using CreerIconeZone = std::function<Resultat<std::unique_ptr<plateforme::ZoneNotification>, plateforme::ErreurZone>(
    plateforme::DescriptionZone, Emetteur<std::string>)>;

struct Zone {
  std::unique_ptr<plateforme::ZoneNotification> icone;
  std::optional<Recepteur<std::string>> choix;
  std::vector<EntreeMenu> entrees;  // one per actionable item, in menu order
  std::string id_connexion, id_deconnexion;
  std::string ligne;  // the status item
  std::array<std::string, 5> gestes;
  std::vector<std::string> reservees;  // usable only while signed in
  std::string etat_affiche;
  bool jeton_externe = false;  // no session at creation, yet a token: the environment's code
};

// Builds the menu and the icon; a failure is said and gives no tray.
std::optional<Zone> creer_zone(const CreerIconeZone& creer, const RegistreRaccourcis* registre, bool jeton_present,
                               const ServicesZone& services);

// The tray steps of a frame: the chosen items (the session ones run at once, the others are
// handed back in order), the status line when it changed, the enabled states.
std::vector<std::pair<ActionMenu, uint8_t>> servir_zone(Zone& zone, const ServicesZone& services);

// The five gesture items again, after a shortcut change.
void renommer_gestes(Zone& zone, const RegistreRaccourcis* registre);

}  // namespace vartel::coquille
