#pragma once
// Sets aside the explained changes not worth learning from: case, spacing and quote
// changes (or changes the service marked minor), and typography-only changes.
#include <string>
#include <string_view>

namespace vartel::core {

bool is_case_only_change(std::string_view before, std::string_view after, bool minor);
bool is_typography_only_change(std::string_view before, std::string_view after);

// Lowercased clusters without white space and double quotes.
std::string case_fold_key(std::string_view texte);
// Lowercased clusters with quotes unified and white space reduced to single spaces
// between ordinary clusters.
std::string typography_key(std::string_view texte);

// One code point of general category Pc, Pd, Pe, Pf, Pi, Po, Sm, Sc, Sk or So (Unicode 13.0).
bool is_punctuation_or_symbol(std::string_view grappe);
bool is_whitespace_cluster(std::string_view grappe);

}  // namespace vartel::core
