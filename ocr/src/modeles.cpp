#include "vartel/ocr/modeles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

extern "C" {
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

std::string_view dictionnaire_integre() {
  return {vartel_dictionnaire_debut,
          static_cast<std::size_t>(vartel_dictionnaire_fin - vartel_dictionnaire_debut)};
}

void rendre_pages_des_modeles() {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (const auto octets : {modele_detection(), modele_reconnaissance()}) {
    const auto debut = (reinterpret_cast<std::uintptr_t>(octets.data()) + page - 1) & ~(page - 1);
    const auto fin = (reinterpret_cast<std::uintptr_t>(octets.data()) + octets.size()) & ~(page - 1);
    // Read-only pages of the program file: dropped, they are read again from it when touched.
    if (fin > debut) madvise(reinterpret_cast<void*>(debut), fin - debut, MADV_DONTNEED);
  }
}

}  // namespace vartel::ocr
