/*
 * Fills the shared session record at start from the vault's token and the e-mail in the data
 * folder. The token decides: without a usable one the e-mail is cleared too, and the file is not
 * read. Without a data folder the record is left as it was.
 */
#include "session_sauvee.h"

#include <cstdio>

#include "session.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::coquille {

Resultat<std::optional<std::string>> jeton_du_coffre() { return std::optional<std::string>(); }

bool coffre_disponible() { return false; }

std::optional<std::string> email_du_compte(const std::filesystem::path& dossier) {
  auto texte = plateforme::lire_fichier(dossier / "compte.json");
  if (!texte.ok()) return std::nullopt;
  auto json = core::lire_json_strict(*texte);
  if (!json.ok()) return std::nullopt;
  if (!json->is_object()) return std::nullopt;
  auto it = json->find("email");
  if (it == json->end() || !it->is_string()) return std::nullopt;
  auto email = it->get<std::string>();
  // The trimmed text only serves the test; the e-mail is returned as written, spaces included.
  if (core::rogner(email).empty()) return std::nullopt;
  return email;
}

void ouvrir_session_sauvee(const std::optional<std::filesystem::path>& dossier) {
  if (!dossier) {
    std::fprintf(stderr, "dossier de données introuvable : session non chargee\n");
    return;
  }
  auto jeton = jeton_du_coffre();
  // Taken after the vault has answered, and held to the end, so that other holders of the lock see
  // token, e-mail and flag change together.
  auto garde = verrou_session();
  auto& etat = garde.etat;
  if (!jeton.ok()) {
    std::fprintf(stderr, "%s\n", jeton.erreur().c_str());
    etat.jeton.reset();
    etat.email.reset();
    etat.gardee = false;
  } else if (!*jeton || core::rogner(**jeton).empty()) {
    etat.jeton.reset();
    etat.email.reset();
    etat.gardee = coffre_disponible();
  } else {
    etat.jeton = **jeton;
    etat.gardee = true;
    etat.email = email_du_compte(*dossier);
  }
}

}  // namespace vartel::coquille
