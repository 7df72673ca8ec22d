// The account view: the screen of ecrans/ over the session, with the account's messages
// applied at each frame and the session's token followed while it is open.
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/liens.h"
#include "vartel/ecrans/ecran_compte.h"

namespace vartel::coquille {

std::function<bool(const std::string&)> copieur(ContexteFenetre& fenetre, const ServicesEcran& services) {
  return [&fenetre, &services](const std::string& texte) {
    std::string statut;
    if (services.copier && services.copier(statut, texte)) return true;
    if (!statut.empty()) fenetre.statut = std::move(statut);
    return false;
  };
}

namespace vues {

void entrer(EtatCompte& e, ContexteFenetre& fenetre, std::string) {
  if (!fenetre.apercu) e.suivre_jeton(fenetre.repeindre());
}

void tic(EtatCompte& e, ContexteFenetre& fenetre, const ServicesTic&) {
  if (!fenetre.apercu) e.appliquer_messages(fenetre.repeindre());
}

void dessiner(EtatCompte& e, ContexteFenetre& fenetre, const Cadre& c) {
  ecrans::ContexteCompte contexte = ecrans::contexte_compte(fenetre.sombre, &fenetre.statut, fenetre.repeindre());
  contexte.domaine = compte::hote_site();
  contexte.copier_texte = copieur(fenetre, c.services);
  corps_defilant("##corps_compte", 24.0f, [&] { ecrans::ecran_compte(c.palette, e, contexte); });
}

}  // namespace vues

}  // namespace vartel::coquille
