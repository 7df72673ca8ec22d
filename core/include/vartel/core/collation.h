#pragma once
// Ordering of French words: letters first, then accents from the first letter on, then case.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vartel::core {

struct FrenchSortKey {
  std::string base;                  // lowercased, accents removed, ligatures spelled out
  std::vector<std::uint8_t> accents; // per lowercased character: 0 none, 1 acute, 2 grave,
                                     // 3 circumflex, 4 diaeresis, 5 cedilla
  std::vector<std::uint8_t> casse;   // per character of the word: 1 uppercase, 0 otherwise
};

FrenchSortKey french_sort_key(std::string_view mot);

// Equal only for identical words.
std::strong_ordering french_compare(std::string_view a, std::string_view b);

// For std::sort and the like.
struct FrenchLess {
  bool operator()(std::string_view a, std::string_view b) const { return french_compare(a, b) < 0; }
};

}  // namespace vartel::core
