#pragma once
// The App's own frames in the headless frame loop: the App opened on a view with the
// services a fixture gives, its request channel held open, widgets clicked by label.
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>

#include "vartel/essais/cadres.h"
#include "fenetre/app.h"
#include "fenetre_enregistreuse.h"

namespace vartel::coquille::test {

class CadresApp : public vartel::essais::Cadres {
 protected:
  void TearDown() override {
    app.reset();
    Cadres::TearDown();
  }

  // A fresh App on `vue` with `services_app`, light or dark.
  void ouvrir(Vue vue, bool sombre = false) {
    auto [envoi, demandes] = vartel::canal<std::string>();
    envoi_demandes.emplace(std::move(envoi));
    ServicesApp services = services_app;
    services.theme_sombre = [sombre] { return std::optional<bool>(sombre); };
    app = std::make_unique<App>(std::move(demandes), vue, nullptr, std::nullopt, std::move(services), fenetre);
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

  ServicesApp services_app;  // what the fixture gives, set before `ouvrir`
  vartel::essais::FenetreEnregistreuse fenetre;
  std::unique_ptr<App> app;
  std::optional<vartel::Emetteur<std::string>> envoi_demandes;
};

}  // namespace vartel::coquille::test
