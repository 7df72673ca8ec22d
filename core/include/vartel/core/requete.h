#pragma once
// The request record sent to the language service, its enumerations and its compact JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vartel::core {

enum class Op : uint8_t {
  CorrigerFlux,
  CorrigerTexte,
  Expliquer,
  Question,
  QuestionFlux,
  Conjuguer,
  Traduire,
  Reformuler,
  Image,
};

enum class Lang : uint8_t { Fr, En, Es, De, It, Pt };
enum class Tone : uint8_t { Shorter, Direct, Email, Slack, Formel, Decontracte };
enum class Channel : uint8_t { Whatsapp, Slack, Mail, Libre };
enum class HistoryRole : uint8_t { User, Assistant };

// Answer-language setting: automatic, French or English.
enum class AnswerLanguage : uint8_t { Automatic = 0, French = 1, English = 2 };
// Language of a journal entry.
enum class EntryLanguage : uint8_t { French = 0, English = 1, Other = 2 };

std::string_view op_text(Op op);
std::string_view lang_code(Lang lang);
std::string_view tone_text(Tone ton);
std::string_view channel_text(Channel canal);
std::string_view role_text(HistoryRole role);

struct HistoryMessage {
  HistoryRole role = HistoryRole::User;
  std::string texte;
  bool operator==(const HistoryMessage&) const = default;
};

// One earlier turn as the question view gives it: its text and who wrote it.
using HistoryItem = std::pair<std::string, HistoryRole>;

struct GestureRequest {
  Op op = Op::CorrigerFlux;
  std::string texte;
  std::optional<Lang> langue;  // only fr or en
  std::vector<std::string> dictionnaire;
  std::vector<HistoryMessage> historique;
  std::optional<Lang> source;
  std::optional<Lang> cible;
  std::optional<Tone> ton;
  std::optional<Channel> canal;
  std::vector<std::string> exemples;
  std::string consigne;
  std::optional<std::string> corrige;
  std::vector<std::pair<std::string, std::string>> changements;

  GestureRequest(Op op_, std::string_view texte_) : op(op_), texte(texte_) {}

  GestureRequest& with_history(const std::vector<HistoryItem>& items);
  GestureRequest& with_languages(std::optional<Lang> source_, Lang cible_);
  GestureRequest& with_dictionary(const std::vector<std::string>& mots);
  GestureRequest& with_style(Channel canal_, const std::vector<std::string>& exemples_, std::string_view consigne_);
};

// Compact JSON writers; each appends to `out`.
void serialize_gesture_request(const GestureRequest& requete, std::string& out);
void serialize_op(Op op, std::string& out);
void serialize_history_message(const HistoryMessage& message, std::string& out);
// A JSON string with the standard escapes; ill-formed UTF-8 is written as U+FFFD.
void serialize_json_string(std::string_view texte, std::string& out);

// Field writers of an object being written: a comma unless `premier`, the key, a colon, the value.
// `premier` is cleared by every call.
void serialize_key(std::string& out, bool& premier, std::string_view cle);
void serialize_op_field(std::string& out, bool& premier, std::string_view cle, Op op);
void serialize_string_field(std::string& out, bool& premier, std::string_view cle, std::string_view valeur);
void serialize_code_field(std::string& out, bool& premier, std::string_view cle,
                          std::optional<std::string_view> code);
void serialize_list_field(std::string& out, bool& premier, std::string_view cle,
                          const std::vector<std::string>& textes);
void serialize_history_field(std::string& out, bool& premier, std::string_view cle,
                             const std::vector<HistoryMessage>& messages);
void serialize_pairs_field(std::string& out, bool& premier, std::string_view cle,
                           const std::vector<std::pair<std::string, std::string>>& paires);
void serialize_optional_string_field(std::string& out, bool& premier, std::string_view cle,
                                     const std::optional<std::string>& valeur);
void serialize_role_field(std::string& out, bool& premier, std::string_view cle, HistoryRole role);
// Writes "minor" when `mineure`, else "major".
void serialize_severity_field(std::string& out, bool& premier, std::string_view cle, bool mineure);

// Parsers of setting values: exact, case-sensitive texts.
std::optional<Lang> parse_lang_code(std::string_view texte);
std::optional<Tone> parse_tone(std::string_view texte);
AnswerLanguage parse_answer_language(std::string_view texte);
EntryLanguage parse_entry_language(std::string_view texte);

}  // namespace vartel::core
