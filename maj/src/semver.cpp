/*
 * Reads version texts in the Semantic Versioning form and orders them. lire_version cuts the text
 * from its end, build part first, then pre-release, then the three numbers, and checks the pieces
 * as it goes. The numbers stay strings of digits, so none is too long to compare.
 * comparer_versions works on what lire_version produced: numbers first, then pre-release, then
 * build.
 */
#include "vartel/maj/semver.h"

#include <algorithm>

namespace vartel::maj {

namespace {

bool chiffres(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `0` passes, `01` does not.
bool nombre_sans_zero_initial(std::string_view t) { return chiffres(t) && (t.size() == 1 || t[0] != '0'); }

bool identifiant(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty pieces are kept, so that the callers can refuse them: `1..2` gives three pieces, the
// middle one empty, and an empty text gives one.
std::vector<std::string> decouper(std::string_view t) {
  std::vector<std::string> morceaux;
  std::size_t debut = 0;
  while (true) {
    const auto point = t.find('.', debut);
    morceaux.emplace_back(t.substr(debut, point - debut));
    if (point == std::string_view::npos) return morceaux;
    debut = point + 1;
  }
}

// Numbers of any length: fewer significant digits first, then digit by digit.
int comparer_nombres(std::string_view a, std::string_view b) {
  const auto significatif = [](std::string_view t) {
    // A text of zeros alone becomes empty, so `00` equals `0`.
    const auto premier = t.find_first_not_of('0');
    return premier == std::string_view::npos ? std::string_view() : t.substr(premier);
  };
  a = significatif(a), b = significatif(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Lengths are equal here, so text order is numeric order; 9 against 10 was settled above.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Identifier lists: numeric ones numerically and below alphanumeric ones, alphanumeric ones
// in ASCII order, a shorter list first when all shared identifiers are equal.
int comparer_identifiants(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = chiffres(a[i]), nb = chiffres(b[i]);
    int c = 0;
    if (na && nb) c = comparer_nombres(a[i], b[i]);
    else if (na != nb) c = na ? -1 : 1;
    else c = a[i].compare(b[i]) < 0 ? -1 : (a[i] == b[i] ? 0 : 1);
    if (c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<VersionSemantique> lire_version(std::string_view texte) {
  VersionSemantique v;
  // The `+` is looked for first because a build part may hold dashes: in `1.0.0+a-b` nothing is a
  // pre-release.
  if (const auto plus = texte.find('+'); plus != std::string_view::npos) {
    v.construction = decouper(texte.substr(plus + 1));
    if (!std::all_of(v.construction.begin(), v.construction.end(), [](const std::string& i) { return identifiant(i); }))
      return std::nullopt;
    texte = texte.substr(0, plus);
  }
  if (const auto tiret = texte.find('-'); tiret != std::string_view::npos) {
    v.pre_publication = decouper(texte.substr(tiret + 1));
    for (const auto& i : v.pre_publication) {
      // The pre-release `rc.01` is refused, while a build identifier such as `01` is accepted.
      if (!identifiant(i) || (chiffres(i) && !nombre_sans_zero_initial(i))) return std::nullopt;
    }
    texte = texte.substr(0, tiret);
  }
  const auto noyau = decouper(texte);
  if (noyau.size() != 3) return std::nullopt;
  for (const auto& n : noyau) {
    if (!nombre_sans_zero_initial(n)) return std::nullopt;
  }
  v.majeure = noyau[0], v.mineure = noyau[1], v.correctif = noyau[2];
  return v;
}

int comparer_versions(const VersionSemantique& a, const VersionSemantique& b) {
  for (const auto champ : {&VersionSemantique::majeure, &VersionSemantique::mineure, &VersionSemantique::correctif}) {
    if (const int c = comparer_nombres(a.*champ, b.*champ); c != 0) return c;
  }
  // A version without pre-release ranks above the same version with one.
  if (a.pre_publication.empty() != b.pre_publication.empty()) return a.pre_publication.empty() ? 1 : -1;
  if (const int c = comparer_identifiants(a.pre_publication, b.pre_publication); c != 0) return c;
  // The build part decides last: 1.0.0 ranks below 1.0.0+1.
  if (a.construction.empty() != b.construction.empty()) return a.construction.empty() ? -1 : 1;
  return comparer_identifiants(a.construction, b.construction);
}

}  // namespace vartel::maj
