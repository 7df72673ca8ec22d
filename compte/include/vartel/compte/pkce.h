#pragma once
// PKCE pairs (S256): a random verifier and its challenge, both base64url without padding.
#include <array>
#include <cstdint>
#include <string>

#include "vartel/resultat.h"

namespace vartel::compte {

struct PairePkce {
  std::string verificateur;  // 43 characters
  std::string defi;          // 43 characters
};

// 32 random bytes as the verifier, base64url(SHA-256(verifier)) as the challenge; an error
// when the random source cannot be had.
Resultat<PairePkce> paire_pkce();
// RFC 4648 URL-safe alphabet, no padding.
std::string base64url(const uint8_t* octets, size_t taille);
std::string base64url(const std::array<uint8_t, 32>& octets);

}  // namespace vartel::compte
