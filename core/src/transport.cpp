/*
 * Builds the HTTP request for a gesture and draws the random numbers behind its action id.
 * build_http_request derives the mode from the operation, asks new_action_id for an id and
 * serializes the gesture into the body. The id comes from two calls to random_u64, which hashes a
 * selector, a counter and the clock. Keys belong to each thread and the counter shared by all
 * threads is atomic, so no lock is needed.
 */
#include "vartel/core/transport.h"

#include <array>
#include <atomic>
#include <chrono>
#include <random>

namespace vartel::core {

namespace {

// ---- SipHash-1-3 ----

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct Sip {
  uint64_t v0, v1, v2, v3;
  Sip(uint64_t k0, uint64_t k1)
      : v0(k0 ^ 0x736f6d6570736575ULL),
        v1(k1 ^ 0x646f72616e646f6dULL),
        v2(k0 ^ 0x6c7967656e657261ULL),
        v3(k1 ^ 0x7465646279746573ULL) {}
  void tour() {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }
  // One round per word here and three in `fin` are what make this the 1-3 variant.
  void bloc(uint64_t m) {
    v3 ^= m;
    tour();
    v0 ^= m;
  }
  uint64_t fin(uint64_t longueur) {
    bloc(longueur << 56);
    v2 ^= 0xff;
    tour(), tour(), tour();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

struct ClesHachage {
  uint64_t k0, k1;
};

// Seeded once per thread, on first use; the reference lets random_u64 advance k0 in place.
ClesHachage& cles_du_fil() {
  thread_local ClesHachage cles = [] {
    std::random_device source;
    const auto mot = [&] { return (static_cast<uint64_t>(source()) << 32) | source(); };
    return ClesHachage{mot(), mot()};
  }();
  return cles;
}

std::atomic<uint64_t> compteur_aleatoire{0};

}  // namespace

std::string_view op_mode(Op op) {
  switch (op) {
    case Op::CorrigerFlux:
    case Op::CorrigerTexte:
    case Op::Expliquer: return "corriger";
    case Op::Question:
    case Op::QuestionFlux:
    case Op::Conjuguer: return "question";
    case Op::Traduire: return "traduire";
    case Op::Reformuler: return "reformuler";
    case Op::Image: return "image";
  }
  // Reached only by a value outside the listed operations.
  return "corriger";
}

HttpRequest build_http_request(std::string_view base_url, const GestureRequest& requete) {
  HttpRequest r;
  // The base is joined as it stands, so it must not end with a slash.
  r.url = std::string(base_url) + "/geste";
  r.method = "POST";
  r.content_type = "application/json";
  r.mode = std::string(op_mode(requete.op));
  r.action = new_action_id();
  r.body.reserve(128);
  serialize_gesture_request(requete, r.body);
  return r;
}

uint64_t random_u64(uint64_t sel) {
  ClesHachage& cles = cles_du_fil();
  Sip sip(cles.k0++, cles.k1);
  const uint64_t compteur = compteur_aleatoire.fetch_add(1);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A clock set before 1970 counts as 0.
  const uint64_t temps = ns > 0 ? static_cast<uint64_t>(ns) : 0;
  sip.bloc(sel);
  sip.bloc(compteur);
  sip.bloc(temps);  // low half of the 128-bit count
  sip.bloc(0);      // high half: nanoseconds since 1970 fit in 64 bits
  // Four words of 8 bytes were hashed, hence 32; a change in the blocks above must change it too.
  return sip.fin(32);
}

std::string new_action_id() {
  std::array<unsigned char, 16> octets{};
  const uint64_t a = random_u64(1), b = random_u64(2);
  for (int i = 0; i < 8; ++i) {
    octets[static_cast<std::size_t>(i)] = static_cast<unsigned char>(a >> (8 * i));
    octets[static_cast<std::size_t>(8 + i)] = static_cast<unsigned char>(b >> (8 * i));
  }
  // Sets the version 4 and variant bits of a UUID: 0xAB becomes 0x4B here.
  octets[6] = static_cast<unsigned char>((octets[6] & 0x0F) | 0x40);
  octets[8] = static_cast<unsigned char>((octets[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string texte;
  texte.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) texte.push_back('-');
    texte.push_back(kHex[octets[i] >> 4]);
    texte.push_back(kHex[octets[i] & 0xF]);
  }
  return texte;
}

}  // namespace vartel::core
