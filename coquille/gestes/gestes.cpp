/*
 * Opens the desktop facilities, reports their failures, then connects the global shortcuts to the
 * window through a channel: the manager holds the sending end, `Gestes` the receiving one.
 */
#include "gestes/gestes.h"

#include "vartel/base/diagnostic.h"

namespace vartel::coquille {

Gestes demarrer_gestes(const std::map<std::string, std::string>& raccourcis, PoigneeRepeindre repeindre) {
  Gestes g;
  g.facilites = std::make_shared<FacilitesBureau>(ouvrir_facilites_bureau());
  for (const auto& e : g.facilites->erreurs) signaler(e);
  auto [envoi, reception] = canal<plateforme::PressionRaccourci>();
  auto gestionnaire = plateforme::creer_raccourcis_globaux(std::move(envoi), std::move(repeindre));
  if (!gestionnaire.ok()) {
    signaler("raccourcis globaux indisponibles", gestionnaire.erreur());
    // The facilities stay usable here; `registre` is null and `pressions` empty.
    return g;
  }
  g.registre = std::make_unique<RegistreRaccourcis>(RegistreRaccourcis{std::move(gestionnaire).valeur(), {}, {}});
  g.pressions.emplace(std::move(reception));
  enregistrer_raccourcis_depart(*g.registre, raccourcis);
  return g;
}

}  // namespace vartel::coquille
