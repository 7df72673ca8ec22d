/*
 * Turns a text into a list of Explanation values, keeping what can be read and dropping the rest
 * without reporting an error. parse_explanations strips code fences, cuts the text into
 * consecutive JSON arrays and objects by counting brackets, and parses each piece alone. Every
 * candidate passes through Dto, which accepts either an object with named keys or an array in
 * field order, and then becomes an Explanation. A refused candidate costs only itself, while a
 * piece that is cut short or malformed ends the reading and keeps what came before.
 */
#include "vartel/core/explications.h"

#include <nlohmann/json.hpp>

#include "vartel/core/champs_json.h"
#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

using nlohmann::json;

constexpr std::string_view kFence = "```";

// `motif` must not be empty: find would match at `pos` each time and the loop would never advance.
void retirer_tout(std::string& texte, std::string_view motif) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t pos = 0;
  for (std::size_t trouve; (trouve = texte.find(motif, pos)) != std::string::npos; pos = trouve + motif.size())
    sortie.append(texte, pos, trouve - pos);
  sortie.append(texte, pos);
  texte = std::move(sortie);
}

std::string sans_cloture(std::string_view brut) {
  std::string texte(rogner(brut));
  if (texte.rfind(kFence, 0) != 0) return texte;
  // The longer mark goes first: removing the bare fence before it would leave "json" at the head,
  // and parse_explanations would stop there.
  retirer_tout(texte, "```json");
  retirer_tout(texte, kFence);
  return std::string(rogner(texte));
}

bool blanc_json(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// End (one past) of the array or object that starts at `debut`, found by its brackets; npos
// when the text ends first. The value itself is checked by the JSON reader afterwards.
std::size_t fin_conteneur(std::string_view t, std::size_t debut) {
  // `debut` must sit on an opening bracket, since a closing one met at depth zero would wrap the
  // unsigned counter.
  std::size_t profondeur = 0;
  bool dans_chaine = false;
  for (std::size_t i = debut; i < t.size(); ++i) {
    const char c = t[i];
    if (dans_chaine) {
      // Steps over the escaped character, so that `\"` does not end the string and brackets after
      // it still count as text.
      if (c == '\\') ++i;
      else if (c == '"') dans_chaine = false;
    } else if (c == '"') {
      dans_chaine = true;
    } else if (c == '[' || c == '{') {
      ++profondeur;
    } else if (c == ']' || c == '}') {
      if (--profondeur == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

Resultat<std::optional<std::string>> gravite(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return echec("gravité invalide");
  return std::optional<std::string>(v.get<std::string>());
}

void garder(const json& valeur, std::vector<Explanation>& sortie) {
  if (auto dto = Dto::from_value(valeur)) sortie.push_back(Explanation::from_dto(*dto));
}

}  // namespace

Resultat<Dto> Dto::visit_map(const json& objet) {
  Dto dto;
  std::string* champs[] = {&dto.before, &dto.after, &dto.rule, &dto.why};
  const char* cles[] = {"before", "after", "rule", "why"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto it = objet.find(cles[i]);
    if (it == objet.end()) return echec(std::string("clé manquante : ") + cles[i]);
    VARTEL_PRENDRE(*champs[i], lire_texte(*it));
  }
  if (const auto it = objet.find("severity"); it != objet.end()) {
    VARTEL_PRENDRE(dto.severity, gravite(*it));
  }
  return dto;
}

Resultat<Dto> Dto::visit_seq(const json& tableau) {
  if (tableau.size() < 4 || tableau.size() > 5) return echec("longueur invalide");
  Dto dto;
  std::string* champs[] = {&dto.before, &dto.after, &dto.rule, &dto.why};
  for (std::size_t i = 0; i < 4; ++i) {
    VARTEL_PRENDRE(*champs[i], lire_texte(tableau[i]));
  }
  if (tableau.size() == 5) {
    VARTEL_PRENDRE(dto.severity, gravite(tableau[4]));
  }
  return dto;
}

Resultat<Dto> Dto::from_value(const json& valeur) {
  if (valeur.is_object()) return visit_map(valeur);
  if (valeur.is_array()) return visit_seq(valeur);
  return echec("objet ou tableau attendu");
}

Explanation Explanation::from_dto(const Dto& dto) {
  // Only the exact text "minor" sets the flag; a missing, null or different severity gives false.
  return {dto.before, dto.after, dto.rule, dto.why, dto.severity.has_value() && *dto.severity == "minor"};
}

std::vector<Explanation> parse_explanations(std::string_view brut) {
  const std::string texte = sans_cloture(brut);
  std::vector<Explanation> sortie;
  std::size_t pos = 0;
  while (true) {
    while (pos < texte.size() && blanc_json(texte[pos])) ++pos;
    // Only arrays and objects carry explanations; anything else ends the reading.
    if (pos >= texte.size() || (texte[pos] != '[' && texte[pos] != '{')) break;
    const std::size_t fin = fin_conteneur(texte, pos);
    if (fin == std::string_view::npos) break;
    const json valeur = json::parse(texte.begin() + static_cast<std::ptrdiff_t>(pos),
                                    texte.begin() + static_cast<std::ptrdiff_t>(fin), nullptr, false);
    if (valeur.is_discarded()) break;
    if (valeur.is_array()) {
      // A top-level array is a list: `["a","b","c","d"]` gives four refused elements, and the
      // array form of an explanation is read only inside an outer array.
      for (const auto& element : valeur) garder(element, sortie);
    } else {
      garder(valeur, sortie);
    }
    pos = fin;
  }
  return sortie;
}

}  // namespace vartel::core
