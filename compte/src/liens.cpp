#include "vartel/compte/liens.h"

#include <algorithm>
#include <vector>

#include "vartel/core/unicode.h"

namespace vartel::compte {

namespace {

constexpr std::string_view kSchema = "vartel://";
constexpr size_t kLongueurJeton = 36;

bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
  auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return bas(x) == bas(y); });
}

bool caractere_de_jeton(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The query of a "vartel://HOST?QUERY" link whose host is `hote` (any ASCII case).
std::optional<std::string_view> requete_de(std::string_view lien, std::string_view hote) {
  lien = core::rogner(lien);
  if (lien.size() < kSchema.size() || lien.substr(0, kSchema.size()) != kSchema) return std::nullopt;
  std::string_view reste = lien.substr(kSchema.size());
  size_t question = reste.find('?');
  if (question == std::string_view::npos || !egal_sans_casse_ascii(reste.substr(0, question), hote))
    return std::nullopt;
  return reste.substr(question + 1);
}

std::vector<std::string_view> morceaux(std::string_view texte, std::string_view separateurs) {
  std::vector<std::string_view> liste;
  size_t debut = 0;
  for (;;) {
    size_t fin = texte.find_first_of(separateurs, debut);
    // Empty pieces are kept: "a&&b" gives "a", "" and "b", and an empty text gives one empty
    // piece.
    liste.push_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return liste;
    debut = fin + 1;
  }
}

// The value of a "name=value" piece named `nom`, or none.
std::optional<std::string_view> valeur_nommee(std::string_view morceau, std::string_view nom) {
  size_t egal = morceau.find('=');
  if (egal == std::string_view::npos || morceau.substr(0, egal) != nom) return std::nullopt;
  return morceau.substr(egal + 1);
}

}  // namespace

std::optional<std::string> lire_retour_connexion(std::string_view lien) {
  auto requete = requete_de(lien, "auth");
  if (!requete) return std::nullopt;
  // Cutting at '#' too keeps a fragment out of the code: "code=abc#x" gives "abc". An empty code
  // is passed over and the search goes on.
  for (auto morceau : morceaux(*requete, "&#")) {
    auto code = valeur_nommee(morceau, "code");
    if (code && !code->empty()) return std::string(*code);
  }
  return std::nullopt;
}

std::optional<std::string> lien_invitation(std::string_view lien) {
  auto requete = requete_de(lien, "invite");
  if (!requete) return std::nullopt;
  for (auto morceau : morceaux(*requete, "&")) {
    if (auto valeur = valeur_nommee(morceau, "token"))
      if (auto jeton = jeton_invitation(*valeur)) return jeton;
  }
  return std::nullopt;
}

std::optional<std::string> jeton_invitation(std::string_view texte) {
  texte = core::rogner(texte);
  size_t debut = texte.find("inv_");
  if (debut == std::string_view::npos) return std::nullopt;
  size_t fin = debut;
  while (fin < texte.size() && caractere_de_jeton(texte[fin])) ++fin;
  // The length includes the "inv_" prefix, so 32 characters follow it. A longer run is refused,
  // not cut down to size.
  if (fin - debut != kLongueurJeton) return std::nullopt;
  std::string_view jeton = texte.substr(debut, kLongueurJeton);
  std::string_view avant = texte.substr(0, debut);
  bool a_la_fin = fin == texte.size();
  // Three settings are accepted: the token alone, at the end after '#', or after "token=" up to
  // the end or an '&'. A token in the middle of a sentence is refused.
  bool accepte = jeton == texte || (a_la_fin && avant.ends_with("#")) ||
                 (avant.ends_with("token=") && (a_la_fin || texte[fin] == '&'));
  if (!accepte) return std::nullopt;
  return std::string(jeton);
}

}  // namespace vartel::compte
