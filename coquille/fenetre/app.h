#pragma once
// The main window's application: what the window runner calls at every frame.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fenetre/ecran.h"
#include "fenetre/etats.h"
#include "gestes/raccourcis.h"
#include "vartel/ecrans/touches.h"
#include "vartel/plateforme/fenetre.h"
#include "vartel/plateforme/notifications.h"
#include "zone/zone.h"

namespace vartel::coquille {

// The platform as the App sees it; tests give doubles.
struct ServicesApp {
  std::function<Capture(Vue, bool)> capturer;  // none: nothing is read
  std::function<std::optional<bool>()> theme_sombre;      // the system's look, when known
  ServicesTic tic;
  ServicesEcran ecran;
  CreerIconeZone creer_zone;  // none: no tray
  // A desktop notice, for what must reach the user while the window is hidden; none: none.
  std::function<Resultat<void>(const plateforme::Notification&)> notifier;
  ServicesZone zone = services_zone_par_defaut();
};

class App final : public plateforme::ApplicationFenetre {
 public:
  App(Recepteur<std::string> demandes, std::optional<Vue> vue, std::unique_ptr<RegistreRaccourcis> raccourcis,
      std::optional<Recepteur<plateforme::PressionRaccourci>> pressions, ServicesApp services,
      plateforme::CommandesFenetre& commandes);
  // What the view on screen holds unsaved is kept.
  ~App() override;

  void cadre(plateforme::CommandesFenetre& commandes) override;
  void touche(const plateforme::Touche& t) override { touches_.pousser(t); }

  // Opens a view, reading the selection first when `capture` is on for a text gesture.
  void lancer(Vue vue, bool capture);

  // Read by the tests.
  const EtatEcran& ecran() const { return ecran_; }
  EtatEcran& ecran() { return ecran_; }
  Vue vue_courante() const { return vue_courante_; }
  ContexteFenetre& fenetre() { return fenetre_; }
  const std::optional<std::string>& avis_maj() const { return avis_maj_; }
  RegistreRaccourcis* raccourcis() { return raccourcis_.get(); }
  FileRaccourcis& raccourcis_en_attente() { return raccourcis_en_attente_; }
  const std::optional<Zone>& zone() const { return zone_; }

 private:
  void suivre_theme_systeme();
  std::vector<Geste> prendre_pressions();
  void servir_raccourcis(const std::vector<Geste>& gestes);
  void suivre_touches_saisies(plateforme::CommandesFenetre& c);
  void suivre_capture_raccourci(plateforme::CommandesFenetre& c);
  void servir_demandes();
  void suivre_fenetre(plateforme::CommandesFenetre& c);
  // The tray's steps of the frame, then what its chosen items ask.
  void suivre_zone();
  // The outcome of an update check, given to the user when it arrives.
  void annoncer_maj(std::string etat);
  void executer_action_menu(ActionMenu action, uint8_t valeur);
  void dessiner();
  void montrer(plateforme::CommandesFenetre& c, bool oui);
  void demander_prochain_cadre(plateforme::CommandesFenetre& c);
  // The zone overlay alone over the whole window.
  void dessiner_superposition();
  // The frame's presses as the panel-key rules read them.
  std::vector<EvenementTouche> evenements_touches() const;

  Recepteur<std::string> demandes_;
  EtatEcran ecran_;
  Vue vue_courante_ = Vue::corriger;
  std::string titre_;
  std::optional<plateforme::Point> taille_;
  std::unique_ptr<RegistreRaccourcis> raccourcis_;
  FileRaccourcis raccourcis_en_attente_;
  std::optional<Recepteur<plateforme::PressionRaccourci>> pressions_;
  ContexteFenetre fenetre_;
  std::optional<std::string> avis_maj_;
  bool jeton_present_ = false;
  bool sombre_ = false;
  std::optional<bool> theme_applique_;
  uint8_t sans_activation_ = 2;
  bool afficher_ = false;
  uint8_t masquer_dans_ = 0;
  std::optional<Zone> zone_;
  ecrans::FileTouches touches_;
  std::vector<Raccourci> touches_saisies_;  // panel keys grabbed for the desktop now
  bool raccourcis_suspendus_ = false;       // the gestures' grabs let go for a capture
  ServicesApp services_;
};

}  // namespace vartel::coquille
