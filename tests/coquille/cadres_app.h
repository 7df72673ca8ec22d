#pragma once
// The App's own frames in the headless frame loop: the App opened on a view with the
// services a fixture gives (the selection it reads, the shortcut doubles when asked), its
// request channel held open, widgets clicked by label. Every App test starts from here.
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>

#include "vartel/essais/cadres.h"
#include "fenetre/app.h"
#include "fenetre_enregistreuse.h"
#include "vartel/plateforme/test/doubles_bureau.h"

namespace vartel::coquille::test {

class CadresApp : public vartel::essais::Cadres {
 protected:
  void TearDown() override {
    app.reset();
    Cadres::TearDown();
  }

  // A fresh App on `vue` with `services_app`, light or dark.
  void ouvrir(Vue vue, bool sombre = false) {
    ServicesApp services = services_app;
    services.theme_sombre = [sombre] { return std::optional<bool>(sombre); };
    demarrer(vue, std::move(services), false);
  }

  // A fresh App on `vue` (none: the hidden start) that reads `selection` from `capturee`;
  // with `registre`, the five shortcuts registered on doubles (`facilite`).
  void creer(std::optional<Vue> vue, bool registre = false) {
    ServicesApp services = services_app;
    if (!services.capturer)
      services.capturer = [this](Vue, bool) { return Capture{capturee, selection, std::nullopt, notre_fenetre}; };
    demarrer(vue, std::move(services), registre);
  }

  using Cadres::cadre;
  using Cadres::cliquer;
  using Cadres::cliquer_en;
  void cadre() {
    cadre_nu([this] { app->cadre(fenetre); });
  }
  void cliquer_en(ImVec2 ou) {
    Cadres::cliquer_en(ou, [this] { cadre(); });
  }
  void cliquer(const std::string& libelle) {
    cliquer_avec(libelle, [this] { cadre(); });
  }

  ServicesApp services_app;  // what the fixture gives, set before `ouvrir` or `creer`
  vartel::essais::FenetreEnregistreuse fenetre;
  std::unique_ptr<App> app;
  std::optional<vartel::Emetteur<std::string>> envoi_demandes;
  vartel::plateforme::test::RaccourcisFactices* facilite = nullptr;
  std::string selection;
  std::optional<FenetreCapturee> capturee;
  bool notre_fenetre = false;

 protected:
  void demarrer(std::optional<Vue> vue, ServicesApp services, bool registre) {
    auto [envoi, demandes] = vartel::canal<std::string>();
    envoi_demandes.emplace(std::move(envoi));
    std::unique_ptr<RegistreRaccourcis> r;
    std::optional<vartel::Recepteur<vartel::plateforme::PressionRaccourci>> pressions;
    if (registre) {
      auto [ep, rp] = vartel::canal<vartel::plateforme::PressionRaccourci>();
      auto f = std::make_unique<vartel::plateforme::test::RaccourcisFactices>(std::move(ep));
      facilite = f.get();
      r = std::make_unique<RegistreRaccourcis>(RegistreRaccourcis{std::move(f), {}, {}});
      for (uint8_t g = 0; g < 5; ++g)
        (void)enregistrer_raccourci(*r, static_cast<Geste>(g), raccourci_geste(static_cast<Geste>(g), {}));
      pressions.emplace(std::move(rp));
    }
    app = std::make_unique<App>(std::move(demandes), vue, std::move(r), std::move(pressions), std::move(services),
                                fenetre);
  }
};

}  // namespace vartel::coquille::test
