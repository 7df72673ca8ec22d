#pragma once
// Rule catalogue (the ids uploaded by progress sharing), rule keys for local grouping,
// and the word-trimming helpers of the review cards.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vartel::core {

enum class LangueRegle { fr, en };

struct RegleCatalogue {
  std::string_view id;     // sent to the service exactly as written
  std::string_view label;  // display name in the row's language
  LangueRegle langue;
  std::span<const std::string_view> patterns;  // lowercase, searched as substrings
};

// The 54 rows in their fixed order (first match wins).
using RuleCatalogue = std::span<const RegleCatalogue>;
RuleCatalogue rule_catalogue();

std::optional<std::string_view> catalogue_rule_id(std::string_view rule, bool english);

std::string rule_key(std::string_view rule);
bool has_rule_key(std::string_view rule);
// has_rule_key for a key already computed: it holds a letter or a digit.
bool rule_key_is_usable(std::string_view cle);

// Trims White_Space and the characters , . : ; from both ends.
std::string_view trim_punctuation(std::string_view texte);
std::string trim_word(std::string_view mot);
// Trims White_Space other than line breaks from both ends.
std::string_view trim_horizontal(std::string_view texte);

}  // namespace vartel::core
