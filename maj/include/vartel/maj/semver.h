#pragma once
// Semantic Versioning 2.0.0: strict parsing, and the ordering of the updater, in which build
// metadata ranks too (none below any, then identifier by identifier).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vartel::maj {

struct VersionSemantique {
  std::string majeure, mineure, correctif;  // decimal digits, no leading zero
  std::vector<std::string> pre_publication;
  std::vector<std::string> construction;
};

std::optional<VersionSemantique> lire_version(std::string_view texte);
inline bool est_version(std::string_view texte) { return lire_version(texte).has_value(); }

// Negative, zero or positive as a ranks below, with or above b.
int comparer_versions(const VersionSemantique& a, const VersionSemantique& b);

}  // namespace vartel::maj
