#pragma once
// PKCE pairs (S256): a random verifier and its challenge, both base64url without padding.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vartel::compte {

struct PairePkce {
  std::string verificateur;  // 43 characters
  std::string defi;          // 43 characters
};

// 32 random bytes as the verifier, base64url(SHA-256(verifier)) as the challenge.
PairePkce paire_pkce();
// The challenge of a verifier.
std::string defi_de(std::string_view verificateur);
// RFC 4648 URL-safe alphabet, no padding.
std::string base64url(const uint8_t* octets, size_t taille);
std::string base64url(const std::array<uint8_t, 32>& octets);

}  // namespace vartel::compte
