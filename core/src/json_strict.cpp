#include "vartel/core/json_strict.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vartel::core {

namespace {

using nlohmann::json;

// Walks the document once and refuses the first record field repeated within one record.
class GardeCles {
 public:
  GardeCles(std::initializer_list<std::string_view> champs, std::initializer_list<std::string_view> tables,
            bool partout = false)
      : champs_(champs), tables_(tables), partout_(partout) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    const bool table = !cadres_.empty() && cadres_.back().enregistrement && parmi(tables_, cadres_.back().cle);
    cadres_.push_back(Cadre{objets_ouverts_ == 0, table, {}, {}});
    ++objets_ouverts_;
    return true;
  }
  bool key(json::string_t& cle) {
    Cadre& cadre = cadres_.back();
    cadre.cle = cle;
    if (!partout_ && !cadre.table && !(cadre.enregistrement && parmi(champs_, cle))) return true;
    if (cadre.vus.insert(cle).second) return true;
    double_ = true;
    return false;
  }
  bool end_object() {
    cadres_.pop_back();
    --objets_ouverts_;
    return true;
  }
  bool start_array(std::size_t) {
    cadres_.push_back(Cadre{false, false, {}, {}});
    return true;
  }
  bool end_array() {
    cadres_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool double_ = false;

 private:
  struct Cadre {
    bool enregistrement;  // an object at the top or only inside arrays
    bool table;           // the object value of a record field named in tables_
    std::set<std::string> vus;
    std::string cle;      // the key just read
  };
  static bool parmi(std::initializer_list<std::string_view> noms, std::string_view cle) {
    return std::find(noms.begin(), noms.end(), cle) != noms.end();
  }

  std::initializer_list<std::string_view> champs_;
  std::initializer_list<std::string_view> tables_;
  bool partout_;
  std::vector<Cadre> cadres_;
  int objets_ouverts_ = 0;
};

}  // namespace

namespace {

Resultat<json> lire_avec(std::string_view texte, GardeCles& garde) {
  // The parser takes a NUL byte for the end of the text; JSON has none outside escapes, so a
  // text holding one is refused whole rather than read up to it.
  if (texte.find('\0') != std::string_view::npos) return echec(std::string("JSON invalide"));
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

}  // namespace

Resultat<json> lire_json_strict(std::string_view texte, std::initializer_list<std::string_view> champs,
                                std::initializer_list<std::string_view> tables) {
  GardeCles garde(champs, tables);
  return lire_avec(texte, garde);
}

Resultat<json> lire_json_strict(std::string_view texte) {
  GardeCles garde({}, {}, true);
  return lire_avec(texte, garde);
}

}  // namespace vartel::core
