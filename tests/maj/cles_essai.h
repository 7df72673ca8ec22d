#pragma once
// A release key pair made for one test: its public half in the build's stored form, and
// Ed25519 signatures of builds in the feed's base64 form.
#include <sodium.h>

#include <string>

struct Cles {
  unsigned char publique[crypto_sign_PUBLICKEYBYTES];
  unsigned char secrete[crypto_sign_SECRETKEYBYTES];
  Cles() { crypto_sign_keypair(publique, secrete); }
  std::string texte() const {
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, publique, sizeof publique);
    return std::string(hex) + "\r\n";
  }
  std::string signer(const std::string& octets) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(octets.data()), octets.size(), secrete);
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return b64;
  }
};
