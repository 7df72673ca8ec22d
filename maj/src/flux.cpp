/*
 * Builds the address of an update feed, then reads and checks the feed's JSON. `Flux::depuis_json`
 * checks that fields are present and of the right type; `lire_flux` calls it, then checks their
 * values and turns failures into `ErreurMaj`. `flux_plus_recent` finally keeps a feed only if its
 * version is above the current one. The digest and signature are checked here for form alone, not
 * against a downloaded file.
 */
#include "vartel/maj/flux.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vartel/core/json_strict.h"
#include "vartel/core/unicode.h"
#include "vartel/maj/semver.h"

namespace vartel::maj {

using json = nlohmann::json;
using G = ErreurMaj::Genre;

namespace {

constexpr std::string_view kPlateformes[] = {"windows-x64", "windows-arm64", "linux-x64", "linux-arm64"};
constexpr std::string_view kCanaux[] = {"stable", "anticipe"};

int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int valeur_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet; `remplissage`: canonical "=" padding required, else none allowed. The
// unused trailing bits must be zero either way.
std::optional<std::string> base64(std::string_view t, bool remplissage) {
  if (remplissage) {
    if (t.size() % 4 != 0) return std::nullopt;
    std::size_t egaux = 0;
    while (egaux < 2 && egaux < t.size() && t[t.size() - 1 - egaux] == '=') ++egaux;
    // At most two "=" are removed; a third stays in the text and is refused below as a character
    // outside the alphabet.
    t.remove_suffix(egaux);
    if (egaux == 0 && t.size() % 4 != 0) return std::nullopt;
  }
  // A lone last character carries 6 bits, too few for a byte.
  if (t.size() % 4 == 1) return std::nullopt;
  std::string sortie;
  uint32_t tampon = 0;
  int bits = 0;
  for (const char c : t) {
    const int v = valeur_base64(c);
    if (v < 0) return std::nullopt;
    // Old bits shifted out at the top have already been written; at most 6 are still pending
    // before each shift.
    tampon = (tampon << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      sortie += static_cast<char>((tampon >> bits) & 0xFF);
    }
  }
  // "QQ" gives 0x41 with four zero bits left over; "QR" would give the same byte but leaves 0001,
  // so it is refused and each byte string keeps a single spelling.
  if ((tampon & ((1u << bits) - 1)) != 0) return std::nullopt;
  return sortie;
}

// An optional field that is absent reads as empty, but one present with another type, null
// included, is an error.
Resultat<std::string> texte(const json& doc, const char* cle, bool requis) {
  if (!doc.contains(cle)) {
    if (requis) return echec(std::string("missing field `") + cle + "`");
    return std::string();
  }
  const auto& v = doc.at(cle);
  if (!v.is_string()) return echec(std::string("invalid type for field `") + cle + "`, expected a string");
  return v.get<std::string>();
}

}  // namespace

// Both letter cases are accepted: "7f" and "7F" give 7 * 16 + 15 = 127. On failure `sortie` may
// already be partly written.
bool decoder_hex(std::string_view t, unsigned char* sortie, std::size_t taille) {
  if (t.size() != 2 * taille) return false;
  for (std::size_t i = 0; i < taille; ++i) {
    const int h = valeur_hex(t[2 * i]), l = valeur_hex(t[2 * i + 1]);
    if (h < 0 || l < 0) return false;
    sortie[i] = static_cast<unsigned char>(h * 16 + l);
  }
  return true;
}

std::string_view sans_blancs(std::string_view t) { return core::rogner(t); }

Resultat<Flux> Flux::depuis_json(std::string_view octets) {
  VARTEL_PRENDRE(const json doc, core::lire_json_strict(octets));
  if (!doc.is_object()) return echec(std::string("invalid type, expected struct Flux"));
  Flux f;
  VARTEL_PRENDRE(f.version, texte(doc, "version", true));
  VARTEL_PRENDRE(f.notes, texte(doc, "notes", false));
  VARTEL_PRENDRE(f.url, texte(doc, "url", true));
  if (!doc.contains("taille")) return echec(std::string("missing field `taille`"));
  // Refuses a negative number or a fraction as well as a string, so the conversion below cannot
  // wrap.
  if (!doc.at("taille").is_number_unsigned()) return echec(std::string("invalid type for field `taille`, expected u64"));
  f.taille = doc.at("taille").get<uint64_t>();
  VARTEL_PRENDRE(f.sha256, texte(doc, "sha256", true));
  VARTEL_PRENDRE(f.signature, texte(doc, "signature", true));
  // A null `minimum` counts as absent and leaves the field unset.
  if (doc.contains("minimum") && !doc.at("minimum").is_null()) {
    VARTEL_PRENDRE(f.minimum, texte(doc, "minimum", true));
  }
  VARTEL_PRENDRE(f.publie_le, texte(doc, "publie_le", false));
  return f;
}

// Platform and channel must match a list entry exactly, so no other text enters the path; `racine`
// is joined as given, for example with "/linux-x64/stable.json".
Resultat<std::string, ErreurMaj> url_flux(std::string_view racine, std::string_view plateforme, std::string_view canal) {
  if (std::find(std::begin(kPlateformes), std::end(kPlateformes), plateforme) == std::end(kPlateformes))
    return echec(erreur_maj(G::AdresseInconnue, "plateforme " + std::string(plateforme)));
  if (std::find(std::begin(kCanaux), std::end(kCanaux), canal) == std::end(kCanaux))
    return echec(erreur_maj(G::AdresseInconnue, "canal " + std::string(canal)));
  return std::string(racine) + "/" + std::string(plateforme) + "/" + std::string(canal) + ".json";
}

Resultat<Flux, ErreurMaj> lire_flux(std::string_view texte_flux) {
  auto lu = Flux::depuis_json(texte_flux);
  if (!lu.ok()) return echec(erreur_maj(G::FluxIllisible, lu.erreur()));
  const Flux& f = *lu;
  if (!est_version(f.version)) return echec(erreur_maj(G::VersionIllisible, f.version));
  if (f.minimum && !est_version(*f.minimum)) return echec(erreur_maj(G::VersionIllisible, *f.minimum));
  if (f.taille == 0) return echec(erreur_maj(G::ChampInvalide, "taille"));
  if (f.url.size() <= 7 || f.url.compare(0, 8, "https://") != 0) return echec(erreur_maj(G::ChampInvalide, "url"));
  // Optional for `depuis_json`, which leaves it empty when absent, but required here.
  if (sans_blancs(f.publie_le).empty()) return echec(erreur_maj(G::ChampInvalide, "publie_le"));
  // The decoded bytes are dropped: `Flux` keeps both fields as text, and these calls only make a
  // malformed one fail early.
  VARTEL_PROPAGER(decoder_sha256(f.sha256));
  VARTEL_PROPAGER(decoder_signature(f.signature));
  return std::move(*lu);
}

// An equal or older version gives nothing, and so does a version that cannot be read on either
// side.
std::optional<Flux> flux_plus_recent(std::string_view courante, const Flux& flux) {
  const auto a = lire_version(courante);
  const auto b = lire_version(flux.version);
  if (!a || !b || comparer_versions(*b, *a) <= 0) return std::nullopt;
  return flux;
}

Resultat<std::array<unsigned char, 32>, ErreurMaj> decoder_sha256(std::string_view t) {
  t = sans_blancs(t);
  std::array<unsigned char, 32> octets{};
  if (!decoder_hex(t, octets.data(), octets.size())) return echec(erreur_maj(G::ChampInvalide, "sha256"));
  return octets;
}

Resultat<std::array<unsigned char, 64>, ErreurMaj> decoder_signature(std::string_view t) {
  t = sans_blancs(t);
  auto d = base64(t, true);
  // 64 bytes take 88 characters with padding or 86 without; both spellings are accepted.
  if (!d) d = base64(t, false);
  if (!d || d->size() != 64) return echec(erreur_maj(G::ChampInvalide, "signature"));
  std::array<unsigned char, 64> octets{};
  std::copy(d->begin(), d->end(), octets.begin());
  return octets;
}

}  // namespace vartel::maj
