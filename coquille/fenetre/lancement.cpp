/*
 * Runs the main window: inside the creation callback it starts the gestures, loads the fonts and
 * fills the table of services through which the App reaches the desktop. The closures that use the
 * desktop facilities share their ownership, so these outlive the callback. The call returns when
 * the window's run ends, with its result passed on unchanged.
 */
#include "fenetre/lancement.h"

#include <imgui.h>

#include <memory>

#include "donnees/reglages.h"
#include "fenetre/app.h"
#include "fenetre/vues/sources_image.h"
#include "fenetre/vues/zone_capture.h"
#include "gestes/bureau.h"
#include "gestes/coller.h"
#include "gestes/gestes.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/reveil_fenetre.h"
#include "vartel/ecrans/polices.h"
#include "vartel/plateforme/theme_systeme.h"
#include "vartel/plateforme/zone_notification.h"

namespace vartel::coquille {

void preparer_polices(plateforme::CommandesFenetre& c) {
  if (auto p = ecrans::charger_polices_fenetre(c.pixels_par_point()); !p.ok()) signaler(p.erreur());
}

Resultat<void> executer_fenetre_principale(Recepteur<std::string> demandes, std::optional<Vue> vue) {
  plateforme::OptionsFenetre options;
  options.taille = taille_vue(vue.value_or(Vue::corriger));
  // The App takes the receiver out of this box by move, so the callback can build a working App
  // only once.
  auto boite = std::make_shared<std::optional<Recepteur<std::string>>>(std::move(demandes));

  auto fin = plateforme::executer_fenetre(options, [&](plateforme::CommandesFenetre& c)
                                                       -> std::unique_ptr<plateforme::ApplicationFenetre> {
    poser_reveil_fenetre(c.poignee_repeindre());
    // Only once the window exists: without a display nothing else is tried.
    Gestes gestes = demarrer_gestes(reglages_actuels().raccourcis, c.poignee_repeindre());
    // Copied into the closures below, since `gestes` is local to the callback.
    std::shared_ptr<FacilitesBureau> facilites = gestes.facilites;
    preparer_polices(c);

    ServicesApp services;
    services.capturer = [facilites](Vue v, bool capture) {
      auto bureau = facilites->bureau();
      return capturer_pour_vue(bureau, v, capture);
    };
    services.ecran.remplacer = [facilites](const std::optional<FenetreCapturee>& capturee, std::string_view texte) {
      auto bureau = facilites->bureau();
      return remplacer_selection(bureau, capturee, texte);
    };
    services.ecran.copier = [facilites](std::string& statut, std::string_view texte) {
      auto bureau = facilites->bureau();
      return copier_texte(bureau, statut, texte);
    };
    services.notifier = [facilites](const plateforme::Notification& n) -> Resultat<void> {
      // A missing service becomes an ordinary error for the caller.
      if (!facilites->notifications) return echec(std::string("service de notifications absent"));
      return facilites->notifications->montrer(n);
    };
    services.creer_zone = [repeindre = c.poignee_repeindre()](plateforme::DescriptionZone d, Emetteur<std::string> e) {
      return plateforme::creer_zone_notification(std::move(d), std::move(e), repeindre);
    };
    // Once the callback returns, the closure below is what keeps this reader alive; it is asked
    // for the theme at each call.
    std::shared_ptr<plateforme::ThemeSysteme> theme = plateforme::creer_theme_systeme();
    services.theme_sombre = [theme] { return theme->sombre(); };
    // The image view's two sources and the desktop copy of the zone capture.
    services.ecran.capturer_zone = [](EtatImage& e, ContexteFenetre& f) { commencer_capture_zone(e, f); };
    services.ecran.lire_presse_papiers = [facilites](EtatImage& e, ContexteFenetre& f) {
      lire_image_presse_papiers(e, f, facilites->presse_papiers.get());
    };
    // tic_image gives the same text when this service is not set, so both cases fail alike.
    services.tic.capturer_bureau = [facilites]() -> Resultat<ImageRgba> {
      if (!facilites->capture) return echec(std::string("bureau inaccessible"));
      return facilites->capture->capturer();
    };
    // The registry and the presses are moved out here, so `gestes` must not be used for them
    // afterwards.
    return std::make_unique<App>(std::move(**boite), vue, std::move(gestes.registre), std::move(gestes.pressions),
                                 std::move(services), c);
  });
  // Clears the handle set in the callback, on success and on failure alike, so no later wake goes
  // to a window that has ended.
  poser_reveil_fenetre(nullptr);
  return fin;
}

}  // namespace vartel::coquille
