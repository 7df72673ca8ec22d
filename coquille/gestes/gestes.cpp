#include "gestes/gestes.h"

#include "vartel/base/diagnostic.h"

namespace vartel::coquille {

Gestes demarrer_gestes(const std::map<std::string, std::string>& raccourcis, PoigneeRepeindre repeindre) {
  Gestes g;
  g.facilites = ouvrir_facilites_bureau();
  for (const auto& e : g.facilites.erreurs) signaler(e);
  auto [envoi, reception] = canal<plateforme::PressionRaccourci>();
  auto gestionnaire = plateforme::creer_raccourcis_globaux(std::move(envoi), std::move(repeindre));
  if (!gestionnaire.ok()) {
    signaler("raccourcis globaux indisponibles", gestionnaire.erreur());
    return g;
  }
  g.registre = RegistreRaccourcis{std::move(gestionnaire).valeur(), {}, {}};
  g.pressions.emplace(std::move(reception));
  enregistrer_raccourcis_depart(*g.registre, raccourcis);
  return g;
}

std::vector<Geste> gestes_presses(Gestes& g) {
  std::vector<Geste> presses;
  if (!g.registre || !g.pressions) return presses;
  for (;;) {
    auto p = g.pressions->essayer_recevoir();
    if (!p.ok()) break;
    if (auto geste = geste_de_pression(*g.registre, *p)) presses.push_back(*geste);
  }
  return presses;
}

}  // namespace vartel::coquille
