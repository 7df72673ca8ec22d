// The web-space link: a one-time address into the user's space, opened with a fresh
// verifier in its fragment; the site's "/moi" page whenever that cannot be had.
#include <cstdio>
#include <string_view>

#include "vartel/base/diagnostic.h"
#include "vartel/compte/adresses.h"
#include "vartel/compte/appels.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/pkce.h"
#include "vartel/compte/session.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/racine.h"
#include "vartel/plateforme/navigateur.h"

namespace vartel::compte {

namespace {

constexpr std::chrono::milliseconds kLimiteEspace{10'000};

std::optional<std::string> lien_espace(const std::string& jeton) {
  auto paire = paire_pkce();
  if (!paire.ok()) return std::nullopt;
  auto reponse = poster(core::sans_suffixe_v1(core::racine_api()) + "/auth/lien-espace", jeton,
                        objet_json("challenge", paire->defi), kLimiteEspace);
  if (!reponse.ok()) return std::nullopt;
  auto lu = core::lire_json_strict(reponse->corps);
  if (!lu.ok() || !lu->is_object()) return std::nullopt;
  auto url = lu->find("url");
  if (url == lu->end() || !url->is_string()) return std::nullopt;
  auto adresse = url->get<std::string>();
  if (!adresse_service_sure(adresse)) return std::nullopt;
  return avec_fragment(adresse, "v", paire->verificateur);
}

}  // namespace

std::string racine_site() { return VARTEL_RACINE_SITE; }

std::string hote_site() {
  std::string_view r = VARTEL_RACINE_SITE;
  if (auto p = r.find("://"); p != std::string_view::npos) r.remove_prefix(p + 3);
  return std::string(r.substr(0, r.find_first_of("/:?#")));
}

std::string adresse_espace_repli() { return racine_site() + "/moi"; }

void ouvrir_espace() {
  std::optional<std::string> adresse;
  if (auto jeton = jeton_acces()) adresse = lien_espace(*jeton);
  // Never into the VARTEL_ADRESSE_DEPOT file: this address carries a verifier.
  auto ouverte = plateforme::ouvrir_dans_navigateur(adresse.value_or(adresse_espace_repli()));
  if (!ouverte.ok()) signaler("navigateur indisponible", ouverte.erreur());
}

}  // namespace vartel::compte
