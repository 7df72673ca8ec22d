/*
 * Hands out the two models and the dictionary as views over bytes built into the program, without
 * copying them, and lets the models' memory go between uses.
 */
#include "vartel/ocr/modeles.h"

#include <cstdint>

#include "vartel/plateforme/memoire.h"

extern "C" {
// Declared as arrays so that each name is itself an address; the end symbols mark one past the
// last byte.
extern const std::uint8_t vartel_modele_det_debut[], vartel_modele_det_fin[];
extern const std::uint8_t vartel_modele_rec_debut[], vartel_modele_rec_fin[];
extern const char vartel_dictionnaire_debut[], vartel_dictionnaire_fin[];
}

namespace vartel::ocr {

std::span<const std::uint8_t> modele_detection() {
  return {vartel_modele_det_debut, vartel_modele_det_fin};
}

std::span<const std::uint8_t> modele_reconnaissance() {
  return {vartel_modele_rec_debut, vartel_modele_rec_fin};
}

// The length comes from the two symbols, so no terminating zero is needed.
std::string_view dictionnaire_integre() {
  return {vartel_dictionnaire_debut,
          static_cast<std::size_t>(vartel_dictionnaire_fin - vartel_dictionnaire_debut)};
}

void rendre_pages_des_modeles() {
  // Read-only pages of the program file: dropped, they are read again from it when touched.
  for (const auto octets : {modele_detection(), modele_reconnaissance()})
    plateforme::rendre_pages_fichier(octets.data(), octets.size());
}

}  // namespace vartel::ocr
