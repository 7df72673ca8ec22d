#pragma once
// Splits a streamed correction into the growing corrected text and, at the end, its explanations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vartel/core/explications.h"
#include "vartel/core/unicode.h"

namespace vartel::core {

inline constexpr std::string_view kStartMarker = "§CORRECTED§";
inline constexpr std::string_view kEndMarker = "§EXPLANATIONS§";

// New grapheme clusters of the corrected text.
struct Delta {
  std::string texte;
  bool operator==(const Delta&) const = default;
};
// The whole corrected text, trimmed.
struct Corrected {
  std::string texte;
  bool operator==(const Corrected&) const = default;
};
struct Explanations {
  std::vector<Explanation> liste;
  bool operator==(const Explanations&) const = default;
};

using StreamEvent = std::variant<Delta, Corrected, Explanations>;

class StreamParser {
 public:
  StreamParser(std::string_view start_marker = kStartMarker, std::string_view end_marker = kEndMarker);

  // Zero or one event.
  std::vector<StreamEvent> feed(std::string_view piece);
  // One or two events; called once, after the last piece.
  std::vector<StreamEvent> finish();

 private:
  std::size_t corps() const { return debut_ + start_marker_.size(); }
  bool chercher_debut();
  bool chercher_fin();
  void suivre_paragraphes();
  std::vector<StreamEvent> avancer_visible();
  bool grappe_continue(std::size_t fin_visible);

  std::string buffer_;
  std::string start_marker_;
  std::string end_marker_;
  uint64_t emitted_ = 0;
  bool done_ = false;

  // Search state kept between pieces so that each byte is looked at a bounded number of times.
  static constexpr std::size_t npos = std::string::npos;
  std::size_t debut_ = npos;        // start marker in buffer_
  std::size_t debut_cherche_ = 0;   // buffer_ scanned for it up to here
  std::size_t fin_ = npos;          // end marker in buffer_
  std::size_t fin_cherchee_ = 0;
  std::size_t dernier_paragraphe_ = npos;  // last "§" of the body
  std::size_t paragraphes_vus_ = 0;
  std::size_t grappe_stable_ = 0;   // start of the last cluster counted in the visible text
  uint64_t grappes_avant_ = 0;      // clusters before grappe_stable_
  // The last cluster is known to run on, unbroken, up to `suite_verifiee_`; what the joining
  // rules need to know of it there is in `suite_`.
  bool suite_valide_ = false;
  std::size_t suite_verifiee_ = 0;
  SuiteGrappe suite_;
};

std::size_t grapheme_count(std::string_view texte);
// The text after its first n grapheme clusters (empty when it holds fewer).
std::string_view skip_graphemes(std::string_view texte, std::size_t n);

}  // namespace vartel::core
