/*
 * Fills gesture requests and writes them as JSON appended to a caller's string, and converts enum
 * values to and from their wire text. The chained with_ methods replace groups of fields, and
 * serialize_gesture_request then writes the object in a fixed key order, leaving out what is
 * absent or empty. The field writers share a flag, premier, which must start as true for each
 * object and tells serialize_key whether a comma is due. Text reaches the output through
 * serialize_json_string, which does the escaping.
 */
#include "vartel/core/requete.h"

#include <array>

#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

// In these four tables the position is the numeric value of the enumerator, so the entries must
// stay in the order of their enum. Moving one changes the text that is sent without any build
// error.
constexpr std::array<std::string_view, 9> kOps = {
    "corriger_flux", "corriger_texte", "expliquer", "question", "question_flux",
    "conjuguer",     "traduire",       "reformuler", "image"};
constexpr std::array<std::string_view, 6> kLangues = {"fr", "en", "es", "de", "it", "pt"};
constexpr std::array<std::string_view, 6> kTons = {"shorter", "direct", "email",
                                                   "slack",   "formel", "decontracte"};
constexpr std::array<std::string_view, 4> kCanaux = {"whatsapp", "slack", "mail", "libre"};

// The reverse of the table lookups: the index found is cast back to the enum. The comparison is
// exact, so "fr" is found in kLangues while "FR" gives nullopt.
template <class E, std::size_t N>
std::optional<E> chercher(const std::array<std::string_view, N>& textes, std::string_view texte) {
  for (std::size_t i = 0; i < N; ++i) {
    if (textes[i] == texte) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Expects a quote, a backslash or a code point below 0x20. The long form has room for two hex
// digits only, and a value of 0x100 or more would index past kHex.
void ecrire_echappe(char32_t point, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (point) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  out += "\\u00";
  out.push_back(kHex[point >> 4]);
  out.push_back(kHex[point & 0xF]);
}

// Handles the brackets and commas while ecrire appends one element to the same out. An empty
// vector gives "[]".
template <class T, class Ecrire>
void ecrire_tableau(const std::vector<T>& elements, std::string& out, Ecrire ecrire) {
  out.push_back('[');
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out.push_back(',');
    ecrire(elements[i]);
  }
  out.push_back(']');
}

}  // namespace

// The index isn't checked here or in the next three functions, so the value must be a real
// enumerator with an entry in its table.
std::string_view op_text(Op op) { return kOps[static_cast<std::size_t>(op)]; }
std::string_view lang_code(Lang lang) { return kLangues[static_cast<std::size_t>(lang)]; }
std::string_view tone_text(Tone ton) { return kTons[static_cast<std::size_t>(ton)]; }
std::string_view channel_text(Channel canal) { return kCanaux[static_cast<std::size_t>(canal)]; }
std::string_view role_text(HistoryRole role) { return role == HistoryRole::User ? "user" : "assistant"; }

// Replaces any earlier history instead of adding to it, and keeps the order of the items. Text and
// role change places because the two structs declare them in opposite order.
GestureRequest& GestureRequest::with_history(const std::vector<HistoryItem>& items) {
  historique.clear();
  for (const auto& [texte_, role] : items) historique.push_back({role, texte_});
  return *this;
}

// With no source language, the "source" key is left out of the JSON, while "cible" is then
// written.
GestureRequest& GestureRequest::with_languages(std::optional<Lang> source_, Lang cible_) {
  source = source_;
  cible = cible_;
  return *this;
}

GestureRequest& GestureRequest::with_dictionary(const std::vector<std::string>& mots) {
  dictionnaire = mots;
  return *this;
}

// Sets the three style fields together, overwriting earlier values. Empty examples or an empty
// consigne are later left out of the JSON.
GestureRequest& GestureRequest::with_style(Channel canal_, const std::vector<std::string>& exemples_,
                                           std::string_view consigne_) {
  canal = canal_;
  exemples = exemples_;
  consigne = std::string(consigne_);
  return *this;
}

void serialize_json_string(std::string_view texte, std::string& out) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < texte.size()) {
    // char may be signed, and then bytes from 0x80 up would be negative and pass for ASCII in the
    // next test.
    const auto octet = static_cast<unsigned char>(texte[pos]);
    if (octet < 0x80) {
      if (octet < 0x20 || octet == '"' || octet == '\\')
        ecrire_echappe(octet, out);
      else
        out.push_back(static_cast<char>(octet));
      ++pos;
      continue;
    }
    const std::size_t debut = pos;
    bool mal_forme = false;
    const char32_t point = decoder_point(texte, pos, mal_forme);
    // Ill-formed bytes aren't copied, since JSON text must be valid UTF-8; the code point that
    // decoder_point returned is encoded in their place. Well-formed characters keep their own
    // bytes, unescaped.
    if (mal_forme)
      ajouter_utf8(out, point);
    else
      out.append(texte.substr(debut, pos - debut));
  }
  out.push_back('"');
}

void serialize_op(Op op, std::string& out) { serialize_json_string(op_text(op), out); }

// Must be followed by exactly one value. Two calls on a fresh flag give "op": and then ,"texte":
// with the comma in front, so no trailing comma ever has to be removed.
void serialize_key(std::string& out, bool& premier, std::string_view cle) {
  if (!premier) out.push_back(',');
  premier = false;
  serialize_json_string(cle, out);
  out.push_back(':');
}

void serialize_op_field(std::string& out, bool& premier, std::string_view cle, Op op) {
  serialize_key(out, premier, cle);
  serialize_op(op, out);
}

void serialize_string_field(std::string& out, bool& premier, std::string_view cle, std::string_view valeur) {
  serialize_key(out, premier, cle);
  serialize_json_string(valeur, out);
}

// Writes the key in both cases, with null for a missing code. Callers that want the key left out
// must test before calling.
void serialize_code_field(std::string& out, bool& premier, std::string_view cle,
                          std::optional<std::string_view> code) {
  serialize_key(out, premier, cle);
  if (code)
    serialize_json_string(*code, out);
  else
    out += "null";
}

void serialize_list_field(std::string& out, bool& premier, std::string_view cle,
                          const std::vector<std::string>& textes) {
  serialize_key(out, premier, cle);
  ecrire_tableau(textes, out, [&](const std::string& t) { serialize_json_string(t, out); });
}

// Has its own premier flag, so the commas inside the message don't disturb those of the enclosing
// object.
void serialize_history_message(const HistoryMessage& message, std::string& out) {
  bool premier = true;
  out.push_back('{');
  serialize_role_field(out, premier, "role", message.role);
  serialize_string_field(out, premier, "texte", message.texte);
  out.push_back('}');
}

void serialize_history_field(std::string& out, bool& premier, std::string_view cle,
                             const std::vector<HistoryMessage>& messages) {
  serialize_key(out, premier, cle);
  ecrire_tableau(messages, out, [&](const HistoryMessage& m) { serialize_history_message(m, out); });
}

// Each pair becomes an array of two strings, so one pair (a, b) gives [["a","b"]].
void serialize_pairs_field(std::string& out, bool& premier, std::string_view cle,
                           const std::vector<std::pair<std::string, std::string>>& paires) {
  serialize_key(out, premier, cle);
  ecrire_tableau(paires, out, [&](const std::pair<std::string, std::string>& p) {
    out.push_back('[');
    serialize_json_string(p.first, out);
    out.push_back(',');
    serialize_json_string(p.second, out);
    out.push_back(']');
  });
}

void serialize_optional_string_field(std::string& out, bool& premier, std::string_view cle,
                                     const std::optional<std::string>& valeur) {
  serialize_code_field(out, premier, cle,
                       valeur ? std::optional<std::string_view>(*valeur) : std::nullopt);
}

void serialize_role_field(std::string& out, bool& premier, std::string_view cle, HistoryRole role) {
  serialize_string_field(out, premier, cle, role_text(role));
}

void serialize_severity_field(std::string& out, bool& premier, std::string_view cle, bool mineure) {
  serialize_string_field(out, premier, cle, mineure ? "minor" : "major");
}

// With only an op and a text set, the result is as short as {"op":"question","texte":"x"}.
void serialize_gesture_request(const GestureRequest& r, std::string& out) {
  bool premier = true;
  // Tests the optional first, so an absent value drops its key and the null branch of
  // serialize_code_field isn't reached from here.
  const auto code = [&](std::string_view cle, auto valeur, auto texte_de) {
    if (valeur) serialize_code_field(out, premier, cle, texte_de(*valeur));
  };
  out.push_back('{');
  serialize_op_field(out, premier, "op", r.op);
  serialize_string_field(out, premier, "texte", r.texte);
  code("langue", r.langue, lang_code);
  if (!r.dictionnaire.empty()) serialize_list_field(out, premier, "dictionnaire", r.dictionnaire);
  if (!r.historique.empty()) serialize_history_field(out, premier, "historique", r.historique);
  code("source", r.source, lang_code);
  code("cible", r.cible, lang_code);
  code("ton", r.ton, tone_text);
  code("canal", r.canal, channel_text);
  if (!r.exemples.empty()) serialize_list_field(out, premier, "exemples", r.exemples);
  if (!r.consigne.empty()) serialize_string_field(out, premier, "consigne", r.consigne);
  // Tests presence, not length: an empty corrected text is still written as "", unlike an empty
  // consigne.
  if (r.corrige) serialize_optional_string_field(out, premier, "corrige", r.corrige);
  if (!r.changements.empty()) serialize_pairs_field(out, premier, "changements", r.changements);
  out.push_back('}');
}

std::optional<Lang> parse_lang_code(std::string_view texte) { return chercher<Lang>(kLangues, texte); }

std::optional<Tone> parse_tone(std::string_view texte) { return chercher<Tone>(kTons, texte); }

// Never fails: an empty or unknown text, or a longer tag such as "fr-FR", means Automatic.
// parse_entry_language does the same with Other.
AnswerLanguage parse_answer_language(std::string_view texte) {
  if (texte == "fr") return AnswerLanguage::French;
  if (texte == "en") return AnswerLanguage::English;
  return AnswerLanguage::Automatic;
}

EntryLanguage parse_entry_language(std::string_view texte) {
  if (texte == "fr") return EntryLanguage::French;
  if (texte == "en") return EntryLanguage::English;
  return EntryLanguage::Other;
}

}  // namespace vartel::core
