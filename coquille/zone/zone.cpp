/*
 * Builds the tray menu and keeps it in step with the session. creer_zone lays out the rows,
 * creates the icon, then ties the row identifiers to actions and to the rows that change later.
 * The icon gets the sending end of a channel and the Zone keeps the receiving end, which
 * servir_zone empties before it refreshes the status line and the enabled rows. Sign-in and
 * sign-out are started there, while other choices go back to the caller.
 */
#include "zone/zone.h"

#include <cmath>

#include "vartel/base/diagnostic.h"
#include "vartel/compte/connexion.h"

namespace vartel::coquille {

namespace {

// A token counts as signed in even without a session, so the menu rows open up in both cases.
bool signe(const compte::StatutSession& statut, bool jeton) {
  return !std::holds_alternative<compte::statut::Deconnecte>(statut) || jeton;
}

}  // namespace

std::string libelle_geste_menu(Geste geste, const RegistreRaccourcis* registre) {
  std::string l(libelle_geste(geste));
  // Without a registry, or without a shortcut for this gesture, the bare label is returned.
  if (registre)
    if (auto it = registre->carte.find(geste); it != registre->carte.end()) l += "    " + texte_raccourci(it->second);
  return l;
}

std::string ligne_etat(const compte::StatutSession& statut, bool jeton) {
  if (std::holds_alternative<compte::statut::Deconnecte>(statut))
    return jeton ? "État : connecté" : "État : déconnecté";
  if (auto* c = std::get_if<compte::statut::Connecte>(&statut))
    return c->email ? "État : connecté : " + *c->email : "État : connecté";
  // std::get throws on any alternative other than this one, so a further session state would need
  // its own branch above.
  const auto& n = std::get<compte::statut::ConnecteNonGarde>(statut);
  return n.email ? "État : connecté : " + *n.email + " (session non gardée)" : "État : connecté (session non gardée)";
}

ImageRgba image_icone_zone() {
  ImageRgba image{std::vector<std::uint8_t>(32 * 32 * 4), 32, 32};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Measures from the pixel's centre: columns 15 and 16 give -0.5 and 0.5, which keeps the
      // disc symmetric.
      const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
      // The edge fades over one pixel: opaque up to a distance of 14.5, transparent from 15.5, and
      // at 15 half of 255 rounds to 128.
      const double alpha = std::round(std::min(1.0, std::max(0.0, 15.5 - std::sqrt(dx * dx + dy * dy))) * 255);
      // Four bytes per pixel, row by row: x = 1, y = 2 is pixel 65, starting at byte 260.
      std::uint8_t* p = &image.pixels[static_cast<std::size_t>(y * 32 + x) * 4];
      p[0] = 125;
      p[1] = 175;
      p[2] = 222;
      p[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0, 255.0));
    }
  }
  return image;
}

std::string domaine_site() {
  std::string a = compte::adresse_espace_repli();
  if (auto p = a.find("://"); p != std::string::npos) a.erase(0, p + 3);
  // The path goes before the user part, so that an "@" in the path is not taken for the end of the
  // user part: "u@host/a@b" becomes "u@host", then "host". A port, if there is one, stays.
  if (auto p = a.find_first_of("/?#"); p != std::string::npos) a.erase(p);
  if (auto p = a.rfind('@'); p != std::string::npos) a.erase(0, p + 1);
  return a;
}

compte::StatutSession statut_affiche(const ServicesZone& services) {
  auto statut = services.statut ? services.statut() : compte::StatutSession{};
  // Kept or not is said once the vault has answered: until then a sign-in shows as
  // connected, without the "not kept" line nor its warning.
  if (services.coffre_en_attente && services.coffre_en_attente())
    if (auto* n = std::get_if<compte::statut::ConnecteNonGarde>(&statut)) statut = compte::statut::Connecte{n->email};
  return statut;
}

ServicesZone services_zone_par_defaut() {
  ServicesZone s;
  s.connexion = [] { compte::commencer_connexion(compte::kMethodeEmail, std::nullopt); };
  s.deconnexion = [] { compte::fermer_session(); };
  s.ouvrir_espace = [] { compte::ouvrir_espace(); };
  s.statut = [] { return compte::statut_session(); };
  s.coffre_en_attente = [] { return compte::coffre_en_attente(); };
  return s;
}

std::optional<Zone> creer_zone(const CreerIconeZone& creer, const RegistreRaccourcis* registre, bool jeton_present,
                               const ServicesZone& services) {
  const auto statut = statut_affiche(services);
  const std::string etat = ligne_etat(statut, jeton_present);
  const bool connecte = signe(statut, jeton_present);

  // The rows top to bottom; `actions` gives the actionable ones their entry.
  std::vector<plateforme::LigneMenu> lignes;
  // Pairs a row's position with its entry, because the identifiers exist only once the icon has
  // been created.
  std::vector<std::pair<std::size_t, EntreeMenu>> actions;
  auto ligne = [&](std::string texte, bool actif) {
    lignes.push_back({false, std::move(texte), actif});
    return lignes.size() - 1;
  };
  auto action = [&](std::string texte, bool actif, ActionMenu a, uint8_t valeur = 0) {
    const auto i = ligne(std::move(texte), actif);
    actions.push_back({i, EntreeMenu{{}, a, valeur}});
    return i;
  };
  // Separators take a position too, so the first gesture is at index 5, after the status line, two
  // session rows and two separators.
  auto separateur = [&] { lignes.push_back({true, {}, true}); };

  const auto i_ligne = ligne(etat, false);
  separateur();
  const auto i_connexion = ligne("Se connecter", !connecte);
  const auto i_deconnexion = ligne("Se déconnecter", connecte);
  separateur();
  std::array<std::size_t, 5> i_gestes{};
  for (uint8_t g = 0; g < 5; ++g)
    i_gestes[g] = action(libelle_geste_menu(static_cast<Geste>(g), registre), connecte, ActionMenu::Geste, g);
  const auto i_coller = action("Coller un texte à corriger", connecte, ActionMenu::CollerTexte);
  separateur();
  // The value is the number of the view to open: 5 is Vue::journal, and 7 below is Vue::reglages.
  action("Journal d'apprentissage...", true, ActionMenu::Vue, 5);
  const auto i_espace = action("Mon espace sur " + domaine_site() + "...", connecte, ActionMenu::MonEspace);
  action("Réglages...", true, ActionMenu::Vue, 7);
  separateur();
  action("Rechercher les mises à jour...", true, ActionMenu::MisesAJour);
  separateur();
  action("Quitter Vartel", true, ActionMenu::Quitter);

  auto [envoi, choix] = canal<std::string>();
  auto icone = creer(plateforme::DescriptionZone{"Vartel", image_icone_zone(), std::move(lignes)}, std::move(envoi));
  if (!icone.ok()) {
    const bool menu = icone.erreur().etape == plateforme::ErreurZone::Etape::Menu;
    signaler(menu ? "menu de zone incomplet" : "icone de zone indisponible", icone.erreur().texte);
    return std::nullopt;
  }
  Zone z;
  z.icone = std::move(*icone);
  z.choix.emplace(std::move(choix));
  // Read by row position, so this list must run parallel to the rows given to the icon, separators
  // included.
  const auto& ids = z.icone->identifiants();
  for (auto& [i, e] : actions) {
    e.id = ids[i];
    z.entrees.push_back(std::move(e));
  }
  z.ligne = ids[i_ligne];
  z.id_connexion = ids[i_connexion];
  z.id_deconnexion = ids[i_deconnexion];
  for (std::size_t g = 0; g < 5; ++g) z.gestes[g] = ids[i_gestes[g]];
  z.reservees = {ids[i_coller], ids[i_espace]};
  z.reservees.insert(z.reservees.end(), z.gestes.begin(), z.gestes.end());
  z.etat_affiche = etat;
  // Decided once, here: a token present beside an open session is not counted, so signing out of
  // that session later shows as disconnected.
  z.jeton_externe = std::holds_alternative<compte::statut::Deconnecte>(statut) && jeton_present;
  return z;
}

std::vector<std::pair<ActionMenu, uint8_t>> servir_zone(Zone& zone, const ServicesZone& services) {
  std::vector<std::pair<ActionMenu, uint8_t>> gardees;
  // Takes every waiting choice in one call, and the order of the clicks is kept in the returned
  // list.
  for (auto id = zone.choix->essayer_recevoir(); id.ok(); id = zone.choix->essayer_recevoir()) {
    if (*id == zone.id_connexion) {
      // A menu opened before the session changed may still offer the row.
      const auto maintenant = services.statut ? services.statut() : compte::StatutSession{};
      if (services.connexion && !signe(maintenant, zone.jeton_externe)) services.connexion();
    } else if (*id == zone.id_deconnexion) {
      if (services.deconnexion) services.deconnexion();
    } else {
      for (const auto& e : zone.entrees) {
        if (e.id == *id) {
          gardees.emplace_back(e.action, e.valeur);
          break;
        }
      }
    }
  }

  // Read after the choices are served, so a session change they make at once already shows in this
  // pass.
  const auto statut = statut_affiche(services);
  // Comparing with the text last shown means the row is rewritten, and the warning below given, on
  // a change and not on every call.
  if (auto ligne = ligne_etat(statut, zone.jeton_externe); ligne != zone.etat_affiche) {
    zone.icone->changer_texte(zone.ligne, ligne);
    if (std::holds_alternative<compte::statut::ConnecteNonGarde>(statut))
      signaler("Ta session ne sera pas gardée : aucun coffre de mots de passe sur ce système");
    zone.etat_affiche = std::move(ligne);
  }

  // Applied on each call, even when the status text is unchanged; the two session rows always get
  // opposite states.
  const bool connecte = signe(statut, zone.jeton_externe);
  zone.icone->changer_actif(zone.id_connexion, !connecte);
  zone.icone->changer_actif(zone.id_deconnexion, connecte);
  for (const auto& id : zone.reservees) zone.icone->changer_actif(id, connecte);
  return gardees;
}

void renommer_gestes(Zone& zone, const RegistreRaccourcis* registre) {
  // Only the texts change: the identifiers stay, so the entries that servir_zone matches against
  // remain valid.
  for (uint8_t g = 0; g < 5; ++g) zone.icone->changer_texte(zone.gestes[g], libelle_geste_menu(static_cast<Geste>(g), registre));
}

}  // namespace vartel::coquille
