#include "vartel/core/json_strict.h"

#include <set>
#include <vector>

namespace vartel::core {

namespace {

using nlohmann::json;

// Walks the document once and refuses the first key repeated within one object.
class GardeCles {
 public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    objets_.emplace_back();
    return true;
  }
  bool key(json::string_t& cle) {
    if (objets_.back().insert(cle).second) return true;
    double_ = true;
    return false;
  }
  bool end_object() {
    objets_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool double_ = false;

 private:
  std::vector<std::set<std::string>> objets_;
};

}  // namespace

Resultat<json> lire_json_strict(std::string_view texte) {
  GardeCles garde;
  try {
    if (!json::sax_parse(texte.begin(), texte.end(), &garde, json::input_format_t::json, true))
      return echec(std::string(garde.double_ ? "clé en double" : "JSON invalide"));
  } catch (const std::exception&) {
    return echec(std::string("JSON invalide"));
  }
  json valeur = json::parse(texte.begin(), texte.end(), nullptr, false);
  if (valeur.is_discarded()) return echec(std::string("JSON invalide"));
  return valeur;
}

}  // namespace vartel::core
