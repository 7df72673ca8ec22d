/*
 * Makes a verifier and the challenge derived from it. The verifier is 32 random bytes written as
 * 43 base64url characters; the challenge is the SHA-256 of those characters, not of the raw bytes,
 * encoded the same way. libsodium must be ready before the random bytes are drawn, which
 * paire_pkce checks first.
 */
#include "vartel/compte/pkce.h"

#include <sodium.h>

#include <string_view>

namespace vartel::compte {

namespace {

bool sodium_pret() {
  // sodium_init gives 1 when already initialized, hence the test for >= 0. The outcome, failure
  // included, is kept for the process.
  static const bool pret = sodium_init() >= 0;
  return pret;
}

}  // namespace

std::string base64url(const uint8_t* octets, size_t taille) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string sortie;
  sortie.reserve((taille * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= taille; i += 3) {
    uint32_t v = (uint32_t{octets[i]} << 16) | (uint32_t{octets[i + 1]} << 8) | octets[i + 2];
    for (int d = 18; d >= 0; d -= 6) sortie += kAlphabet[(v >> d) & 63];
  }
  // The rest is written without '=' padding: 32 bytes make ten full groups, 40 characters, and two
  // bytes left over add three.
  if (taille - i == 1) {
    uint32_t v = uint32_t{octets[i]} << 16;
    sortie += kAlphabet[(v >> 18) & 63];
    sortie += kAlphabet[(v >> 12) & 63];
  } else if (taille - i == 2) {
    uint32_t v = (uint32_t{octets[i]} << 16) | (uint32_t{octets[i + 1]} << 8);
    sortie += kAlphabet[(v >> 18) & 63];
    sortie += kAlphabet[(v >> 12) & 63];
    sortie += kAlphabet[(v >> 6) & 63];
  }
  return sortie;
}

std::string base64url(const std::array<uint8_t, 32>& octets) { return base64url(octets.data(), octets.size()); }

namespace {

// The challenge of a verifier.
std::string defi_de(std::string_view verificateur) {
  std::array<uint8_t, crypto_hash_sha256_BYTES> empreinte{};
  crypto_hash_sha256(empreinte.data(), reinterpret_cast<const unsigned char*>(verificateur.data()),
                     verificateur.size());
  return base64url(empreinte);
}

}  // namespace

Resultat<PairePkce> paire_pkce() {
  if (!sodium_pret()) return echec(std::string("libsodium indisponible"));
  std::array<uint8_t, 32> alea{};
  randombytes_buf(alea.data(), alea.size());
  PairePkce paire;
  paire.verificateur = base64url(alea);
  paire.defi = defi_de(paire.verificateur);
  // Unlike a plain memset, this wipe is not optimized away.
  sodium_memzero(alea.data(), alea.size());
  return paire;
}

}  // namespace vartel::compte
