#include "vartel/plateforme/memoire.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace vartel::plateforme {

namespace {

constexpr std::size_t kPasTas = std::size_t{192} << 20;

}  // namespace

void regler_tas_programme() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  // A second reader thread reuses the one heap (and its huge pages) instead of faulting in
  // an arena of its own.
  mallopt(M_ARENA_MAX, 1);
  const std::uintptr_t debut = fin_du_tas();
  mallopt(M_TOP_PAD, static_cast<int>(kPasTas));
  const std::size_t sommet = mallinfo2().keepcost;
  if (void* p = std::malloc(sommet + kOctetsPageEnorme)) std::free(p);
  // The step just taken, advised as the runner advises the heap's later growth.
  (void)conseiller_tas_depuis(debut);
}

std::uintptr_t fin_du_tas() { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

void conseiller_pages_enormes(void* debut, std::size_t octets) { ::madvise(debut, octets, MADV_HUGEPAGE); }

std::uintptr_t conseiller_tas_depuis(std::uintptr_t debut) {
  constexpr std::uintptr_t masque = ~std::uintptr_t{kOctetsPageEnorme - 1};
  const std::uintptr_t premier = (debut + kOctetsPageEnorme - 1) & masque;
  const std::uintptr_t fin = fin_du_tas() & masque;
  if (fin <= premier) return debut;
  conseiller_pages_enormes(reinterpret_cast<void*>(premier), fin - premier);
  return fin;
}

void rendre_tas_libre() { ::malloc_trim(0); }

void rendre_pages_fichier(const void* debut, std::size_t octets) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto premier = (reinterpret_cast<std::uintptr_t>(debut) + page - 1) & ~(page - 1);
  const auto fin = (reinterpret_cast<std::uintptr_t>(debut) + octets) & ~(page - 1);
  if (fin > premier) ::madvise(reinterpret_cast<void*>(premier), fin - premier, MADV_DONTNEED);
}

}  // namespace vartel::plateforme
