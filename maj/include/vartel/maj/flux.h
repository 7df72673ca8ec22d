#pragma once
// The release feed: its address, its record, the checks of a received feed, and whether it
// offers something newer than the running version.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vartel/maj/erreurs.h"
#include "vartel/resultat.h"

namespace vartel::maj {

struct Flux {
  std::string version;
  std::string notes;
  std::string url;
  uint64_t taille = 0;
  std::string sha256;
  std::string signature;
  std::optional<std::string> minimum;
  std::string publie_le;

  static Resultat<Flux> depuis_json(std::string_view octets);
};

// "{racine}/{plateforme}/{canal}.json" for a known platform and channel.
Resultat<std::string, ErreurMaj> url_flux(std::string_view racine, std::string_view plateforme, std::string_view canal);
Resultat<Flux, ErreurMaj> lire_flux(std::string_view texte);
std::optional<Flux> flux_plus_recent(std::string_view courante, const Flux& flux);
Resultat<std::array<unsigned char, 32>, ErreurMaj> decoder_sha256(std::string_view texte);
Resultat<std::array<unsigned char, 64>, ErreurMaj> decoder_signature(std::string_view texte);

// Exactly `taille` bytes written as 2 × `taille` hexadecimal digits, first digit high.
bool decoder_hex(std::string_view texte, unsigned char* sortie, std::size_t taille);

// Leading and trailing Unicode white space removed.
std::string_view sans_blancs(std::string_view texte);

}  // namespace vartel::maj
