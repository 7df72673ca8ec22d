// Sections: text helpers · errors of a reply · strict reading of answers (conjugation tables,
// unique fields) · SSE lines and chat contents · whole posts · conjugation.
#include "vartel/core/operations.h"

#include <nlohmann/json.hpp>

#include "vartel/core/champs_json.h"
#include "vartel/core/racine.h"
#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

using nlohmann::json;

constexpr std::size_t kLongueurErreur = 500;

// Texts here are well-formed UTF-8, so a scalar value starts at every non-continuation byte.
bool debut_de_caractere(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::size_t nombre_caracteres(std::string_view texte) {
  std::size_t n = 0;
  for (char c : texte) n += debut_de_caractere(c) ? 1 : 0;
  return n;
}

ApiError injoignable(const std::string& transport) {
  return {ApiError::Kind::Unavailable, "Mistral injoignable — " + transport};
}

// An answer past the transport's caps is a fault of the answer, not of the link.
ApiError erreur_transport(const TransportError& transport) {
  switch (transport.kind) {
    case TransportError::Kind::LineTooLong:
      return {ApiError::Kind::InvalidReply, "ligne de réponse Mistral trop longue (plus de 1 Mio)"};
    case TransportError::Kind::ReplyTooLong:
      return {ApiError::Kind::InvalidReply, "réponse Mistral trop longue (plus de 16 Mio)"};
    case TransportError::Kind::Other:
      break;
  }
  return injoignable(transport.message);
}

// A status other than 200: throttling and server faults mean the service is unavailable.
ApiError erreur_statut(std::string_view prefixe, uint16_t statut, std::string_view corps) {
  const bool indisponible = statut == 429 || statut >= 500;
  const std::string extrait = premiers_caracteres(corps, indisponible ? 200 : 300);
  return {indisponible ? ApiError::Kind::Unavailable : ApiError::Kind::InvalidReply,
          std::string(prefixe) + " " + std::to_string(statut) + " : " + extrait, statut};
}

// The raw lines joined, one at a time, until the text is longer than the error limit.
std::string debut_des_lignes(const std::vector<std::string>& lignes) {
  std::string texte;
  std::size_t caracteres = 0;
  for (const auto& ligne : lignes) {
    texte += ligne;
    caracteres += nombre_caracteres(ligne);
    if (caracteres > kLongueurErreur) break;
  }
  return texte;
}

const json* chemin_contenu(const json& document, const char* message) {
  if (!document.is_object()) return nullptr;
  const auto choix = document.find("choices");
  if (choix == document.end() || !choix->is_array() || choix->empty()) return nullptr;
  const json& premier = (*choix)[0];
  if (!premier.is_object()) return nullptr;
  const auto corps = premier.find(message);
  if (corps == premier.end() || !corps->is_object()) return nullptr;
  const auto contenu = corps->find("content");
  if (contenu == corps->end() || !contenu->is_string()) return nullptr;
  return &*contenu;
}

// Both records of a conjugation are a text and a list, given by their keys or as the array of
// their two values in field order.
template <class Lire>
auto lire_texte_et_liste(const json& v, std::string_view cle_texte, std::string_view cle_liste, Lire lire_element)
    -> Resultat<std::pair<std::string, std::vector<std::decay_t<decltype(*lire_element(v))>>>> {
  VARTEL_PRENDRE(const auto champs, champs_enregistrement(v, {cle_texte, cle_liste}, 2));
  if (champs[0] == nullptr || champs[1] == nullptr) return echec(std::string("clé manquante"));
  VARTEL_PRENDRE(auto texte, lire_texte(*champs[0]));
  VARTEL_PRENDRE(auto liste, lire_liste(*champs[1], lire_element));
  return std::pair{std::move(texte), std::move(liste)};
}

Resultat<std::string> lire_forme(const json& v) { return lire_texte(v); }

Resultat<ConjugationTense> lire_temps(const json& v) {
  VARTEL_PRENDRE(auto lu, lire_texte_et_liste(v, "tense", "forms", lire_forme));
  return ConjugationTense{std::move(lu.first), std::move(lu.second)};
}

Resultat<ConjugationTable> lire_table(const json& v) {
  VARTEL_PRENDRE(auto lu, lire_texte_et_liste(v, "infinitive", "table", lire_temps));
  return ConjugationTable{std::move(lu.first), std::move(lu.second)};
}

// Refuses a field given twice in one record of a conjugation answer; keys of no record field,
// and whatever they hold, are ignored even when repeated.
class ChampsUniques {
 public:
  bool null() { return valeur(); }
  bool boolean(bool) { return valeur(); }
  bool number_integer(json::number_integer_t) { return valeur(); }
  bool number_unsigned(json::number_unsigned_t) { return valeur(); }
  bool number_float(json::number_float_t, const json::string_t&) { return valeur(); }
  bool string(json::string_t&) { return valeur(); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return ouvrir(true); }
  bool start_array(std::size_t) { return ouvrir(false); }
  bool end_object() { return fermer(); }
  bool end_array() { return fermer(); }
  bool key(json::string_t& cle) {
    Cadre& objet = pile_.back();
    objet.role_suivant = objet.role == Role::Table && cle == "table" ? Role::ListeTemps : Role::Autre;
    const auto& champs = objet.role == Role::Table ? kChampsTable : kChampsTemps;
    if (objet.role != Role::Table && objet.role != Role::Temps) return true;
    for (std::size_t i = 0; i < 2; ++i) {
      if (cle != champs[i]) continue;
      if (objet.vus[i]) return false;
      objet.vus[i] = true;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // What a value is, from where it stands: the table, its list of tenses, one tense, or other.
  enum class Role : uint8_t { Table, ListeTemps, Temps, Autre };
  struct Cadre {
    Role role;
    bool objet;
    Role role_suivant = Role::Autre;  // of the member whose key was just read
    std::size_t index = 0;            // of the next element of an array
    bool vus[2] = {false, false};
  };
  static constexpr const char* kChampsTable[2] = {"infinitive", "table"};
  static constexpr const char* kChampsTemps[2] = {"tense", "forms"};

  Role role_a_venir() const {
    if (pile_.empty()) return Role::Table;
    const Cadre& parent = pile_.back();
    if (parent.objet) return parent.role_suivant;
    if (parent.role == Role::ListeTemps) return Role::Temps;
    // A table given as the array of its values: the tenses are its second element.
    if (parent.role == Role::Table && parent.index == 1) return Role::ListeTemps;
    return Role::Autre;
  }
  bool valeur() {
    if (!pile_.empty() && !pile_.back().objet) ++pile_.back().index;
    return true;
  }
  bool ouvrir(bool objet) {
    pile_.push_back(Cadre{role_a_venir(), objet});
    return true;
  }
  bool fermer() {
    pile_.pop_back();
    return valeur();
  }

  std::vector<Cadre> pile_;
};

// The parser takes a NUL byte for the end of the text: a text holding one is no JSON value.
json lire_document(std::string_view texte) {
  if (texte.find('\0') != std::string_view::npos) return json(json::value_t::discarded);
  return json::parse(texte.begin(), texte.end(), nullptr, false);
}

Resultat<json> lire_conjugaison(std::string_view contenu) {
  if (contenu.find('\0') != std::string_view::npos) return echec(std::string("JSON invalide"));
  ChampsUniques garde;
  if (!json::sax_parse(contenu.begin(), contenu.end(), &garde, json::input_format_t::json, true))
    return echec(std::string("JSON invalide ou champ en double"));
  json document = lire_document(contenu);
  if (document.is_discarded()) return echec(std::string("JSON invalide"));
  return document;
}

Lang langue_reponse(bool anglais) { return anglais ? Lang::En : Lang::Fr; }

}  // namespace

ApiClient::ApiClient(Transport& transport_)
    : base_url(std::string(racine_api_integree()) + "/v1"), transport(transport_) {}

std::string ApiError::fmt() const {
  switch (kind) {
    case Kind::Unavailable: return "Moteur indisponible : " + message;
    case Kind::InvalidReply: return "Réponse invalide : " + message;
    case Kind::Decoding: return "Décodage impossible : " + message;
  }
  return message;
}

void sse_line_handler(const std::string& ligne, SseLines& lignes, const ChunkCallback& morceau) {
  // After a hole nothing is shown: the answer can no longer be whole.
  if (lignes.damaged) return;
  if (ligne.size() < 5 || ligne.compare(0, 5, "data:") != 0) return;
  std::string_view charge = std::string_view(ligne).substr(5);
  while (!charge.empty() && (charge.front() == ' ' || charge.front() == '\t')) charge.remove_prefix(1);
  while (!charge.empty() && (charge.back() == ' ' || charge.back() == '\t')) charge.remove_suffix(1);
  lignes.payload_seen = true;
  if (charge == "[DONE]") {
    lignes.done_seen = true;
    return;
  }
  auto contenu = chat_delta_content(charge);
  if (!contenu) {
    lignes.damaged = true;
    return;
  }
  if (!*contenu || (*contenu)->empty()) return;
  lignes.pieces.push_back(std::move(**contenu));
  if (morceau) morceau(lignes.pieces.back());
}

Resultat<std::optional<std::string>> chat_delta_content(std::string_view payload) {
  // Ill-formed UTF-8 (a character cut between two lines among others) is refused by the
  // parser: JSON text is UTF-8, so the halves of a cut character cannot be joined exactly.
  const json document = lire_document(payload);
  if (document.is_discarded()) return echec(std::string("JSON invalide"));
  const auto forme = [] { return echec(std::string("forme inattendue")); };
  if (!document.is_object()) return forme();
  const auto choix = document.find("choices");
  if (choix == document.end() || !choix->is_array()) return forme();
  if (choix->empty()) return std::optional<std::string>();
  const json& premier = (*choix)[0];
  if (!premier.is_object()) return forme();
  const auto delta = premier.find("delta");
  if (delta == premier.end()) return std::optional<std::string>();
  if (!delta->is_object()) return forme();
  const auto contenu = delta->find("content");
  if (contenu == delta->end() || contenu->is_null()) return std::optional<std::string>();
  if (!contenu->is_string()) return forme();
  return std::optional<std::string>(contenu->get<std::string>());
}

ApiResult<std::string> chat_message_content(std::string_view corps) {
  const json document = lire_document(corps);
  const json* contenu = document.is_discarded() ? nullptr : chemin_contenu(document, "message");
  if (contenu == nullptr)
    return echec(ApiError{ApiError::Kind::InvalidReply, "structure de réponse Mistral inattendue"});
  return contenu->get<std::string>();
}

Resultat<ConjugationTable> parse_conjugation_table(std::string_view contenu) {
  VARTEL_PRENDRE(const auto document, lire_conjugaison(contenu));
  return lire_table(document);
}

ApiResult<std::vector<std::string>> post_streaming(ApiClient& client, const GestureRequest& requete,
                                                   const ChunkCallback& morceau) {
  const HttpRequest http = build_http_request(client, requete);
  SseLines lignes;
  auto reponse =
      client.transport.send_lines(http, [&](const std::string& ligne) { sse_line_handler(ligne, lignes, morceau); });
  if (!reponse) return echec(erreur_transport(reponse.erreur()));
  if (!reponse->status) return echec(ApiError{ApiError::Kind::InvalidReply, "réponse Mistral stream non-HTTP"});
  if (*reponse->status != 200)
    return echec(erreur_statut("Mistral stream HTTP", *reponse->status, debut_des_lignes(reponse->lines)));
  // A page, an error object or nothing at all is no answer; an answer without its end marker
  // was cut on the way, and one with a line that could not be read has a hole.
  if (lignes.damaged) return echec(injoignable(std::string(kFluxInterrompu)));
  if (!lignes.payload_seen) return echec(ApiError{ApiError::Kind::InvalidReply, "réponse Mistral stream vide"});
  if (!lignes.done_seen) return echec(injoignable(std::string(kFluxInterrompu)));
  return std::move(lignes.pieces);
}

ApiResult<std::string> post_whole(ApiClient& client, const GestureRequest& requete) {
  auto reponse = client.transport.send(build_http_request(client, requete));
  if (!reponse) return echec(erreur_transport(reponse.erreur()));
  if (!reponse->status) return echec(ApiError{ApiError::Kind::InvalidReply, "réponse Mistral non-HTTP"});
  if (*reponse->status != 200)
    return echec(erreur_statut("Mistral HTTP", *reponse->status, utf8_valide(reponse->body)));
  return chat_message_content(reponse->body);
}

ApiResult<std::vector<StreamEvent>> correct_stream(ApiClient& client, std::string_view texte, bool anglais,
                                                   const std::vector<std::string>& dictionnaire,
                                                   const EventCallback& evenement) {
  GestureRequest requete(Op::CorrigerFlux, texte);
  requete.langue = langue_reponse(anglais);
  requete.with_dictionary(dictionnaire);
  StreamParser analyseur;
  std::vector<StreamEvent> evenements;
  const auto relayer = [&](std::vector<StreamEvent> nouveaux) {
    for (auto& e : nouveaux) {
      if (evenement) evenement(e);
      evenements.push_back(std::move(e));
    }
  };
  VARTEL_PROPAGER(post_streaming(client, requete, [&](const std::string& piece) { relayer(analyseur.feed(piece)); }));
  relayer(analyseur.finish());
  return evenements;
}

ApiResult<std::vector<std::string>> ask_stream(ApiClient& client, std::string_view question, bool anglais,
                                               const std::vector<HistoryItem>& historique,
                                               const ChunkCallback& morceau) {
  GestureRequest requete(Op::QuestionFlux, question);
  requete.langue = langue_reponse(anglais);
  requete.with_history(historique);
  return post_streaming(client, requete, morceau);
}

ApiResult<std::vector<std::string>> translate_stream(ApiClient& client, std::string_view texte,
                                                     std::optional<Lang> source, Lang cible,
                                                     const std::vector<std::string>& dictionnaire,
                                                     const ChunkCallback& morceau) {
  GestureRequest requete(Op::Traduire, texte);
  requete.with_languages(source, cible).with_dictionary(dictionnaire);
  return post_streaming(client, requete, morceau);
}

ApiResult<std::vector<std::string>> rephrase_stream(ApiClient& client, std::string_view texte, Tone ton,
                                                    Channel canal, const std::vector<std::string>& exemples,
                                                    std::string_view consigne,
                                                    const std::vector<std::string>& dictionnaire,
                                                    const ChunkCallback& morceau) {
  GestureRequest requete(Op::Reformuler, texte);
  requete.ton = ton;
  requete.with_style(canal, exemples, consigne).with_dictionary(dictionnaire);
  return post_streaming(client, requete, morceau);
}

ApiResult<std::vector<std::string>> image_text_stream(ApiClient& client, std::string_view texte, bool anglais,
                                                      const ChunkCallback& morceau) {
  GestureRequest requete(Op::Image, texte);
  requete.langue = langue_reponse(anglais);
  return post_streaming(client, requete, morceau);
}

ApiResult<ConjugationTable> conjugate(ApiClient& client, std::string_view question, bool anglais) {
  GestureRequest requete(Op::Conjuguer, question);
  requete.langue = langue_reponse(anglais);
  VARTEL_PRENDRE(const auto contenu, post_whole(client, requete));
  auto table = parse_conjugation_table(contenu);
  if (!table)
    return echec(ApiError{ApiError::Kind::Decoding, "JSON conjugaison invalide : " + premiers_caracteres(contenu, 200)});
  return std::move(*table);
}

}  // namespace vartel::core
