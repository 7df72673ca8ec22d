#include "vartel/plateforme/memoire.h"

#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace vartel::plateforme {

namespace {

constexpr std::size_t kPasTas = std::size_t{192} << 20;

// The heap's part advised for huge pages: [debut, fin) of whole pages; empty at first.
std::mutex g_verrou_conseil;
std::uintptr_t g_debut_conseil = 0, g_fin_conseil = 0;

constexpr std::uintptr_t kMasquePage = ~std::uintptr_t{kOctetsPageEnorme - 1};

std::uintptr_t fin_du_tas() { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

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
  {
    std::lock_guard<std::mutex> l(g_verrou_conseil);
    g_debut_conseil = g_fin_conseil = (debut + kOctetsPageEnorme - 1) & kMasquePage;
  }
  conseiller_tas();
}

namespace {
std::size_t pages_entieres(std::size_t octets) {
  return (std::max<std::size_t>(octets, 1) + kOctetsPageEnorme - 1) / kOctetsPageEnorme * kOctetsPageEnorme;
}
}  // namespace

void* prendre_pages_fraiches(std::size_t octets) {
  if (octets > SIZE_MAX - 2 * kOctetsPageEnorme) return nullptr;
  const std::size_t n = pages_entieres(octets);
  // One huge page more, then the unaligned ends cut off.
  void* p = ::mmap(nullptr, n + kOctetsPageEnorme, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto debut = reinterpret_cast<std::uintptr_t>(p);
  const auto aligne = (debut + kOctetsPageEnorme - 1) & kMasquePage;
  if (aligne > debut) ::munmap(p, aligne - debut);
  if (const std::size_t apres = kOctetsPageEnorme - (aligne - debut); apres > 0)
    ::munmap(reinterpret_cast<void*>(aligne + n), apres);
  if (n >= 2 * kOctetsPageEnorme) conseiller_pages_enormes(reinterpret_cast<void*>(aligne), n);
  return reinterpret_cast<void*>(aligne);
}

void rendre_pages_fraiches(void* debut, std::size_t octets) {
  if (debut) ::munmap(debut, pages_entieres(octets));
}

void conseiller_pages_enormes(void* debut, std::size_t octets) { ::madvise(debut, octets, MADV_HUGEPAGE); }

void conseiller_tas() {
  std::lock_guard<std::mutex> l(g_verrou_conseil);
  if (g_debut_conseil == 0) g_debut_conseil = g_fin_conseil = (fin_du_tas() + kOctetsPageEnorme - 1) & kMasquePage;
  const std::uintptr_t fin = fin_du_tas() & kMasquePage;
  if (fin <= g_fin_conseil) return;
  // From the start each time: a give-back took the advice off the whole part.
  conseiller_pages_enormes(reinterpret_cast<void*>(g_debut_conseil), fin - g_debut_conseil);
  g_fin_conseil = fin;
}

void rendre_tas_libre() {
  {
    // Advised memory the trim hands back comes back as huge pages: a later small allocation
    // in a freed stretch faults in 2 MiB, and the kernel's collapsing thread fills the holes
    // around live blocks, so the heap grew with every gesture after a reading. Off the
    // advice first; the runner advises again when a reading starts.
    std::lock_guard<std::mutex> l(g_verrou_conseil);
    if (g_fin_conseil > g_debut_conseil)
      ::madvise(reinterpret_cast<void*>(g_debut_conseil), g_fin_conseil - g_debut_conseil, MADV_NOHUGEPAGE);
    g_fin_conseil = g_debut_conseil;
  }
  ::malloc_trim(0);
}

void rendre_pages_bibliotheques(std::initializer_list<std::string_view> noms) {
  auto pour_chaque = [](dl_phdr_info* info, std::size_t, void* donnees) -> int {
    const auto& voulus = *static_cast<std::initializer_list<std::string_view>*>(donnees);
    const std::string_view fichier = info->dlpi_name ? info->dlpi_name : "";
    const auto nom = fichier.substr(fichier.rfind('/') == std::string_view::npos ? 0 : fichier.rfind('/') + 1);
    bool voulu = false;
    for (auto v : voulus) voulu = voulu || nom.find(v) != std::string_view::npos;
    if (!voulu) return 0;
    // Segments never written: what they hold is what the file holds (the relocated data
    // lies in the writable one).
    for (int k = 0; k < info->dlpi_phnum; ++k) {
      const auto& ph = info->dlpi_phdr[k];
      if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W))
        rendre_pages_fichier(reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz);
    }
    return 0;
  };
  dl_iterate_phdr(pour_chaque, &noms);
}

void rendre_pages_fichier(const void* debut, std::size_t octets) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto premier = (reinterpret_cast<std::uintptr_t>(debut) + page - 1) & ~(page - 1);
  const auto fin = (reinterpret_cast<std::uintptr_t>(debut) + octets) & ~(page - 1);
  if (fin > premier) ::madvise(reinterpret_cast<void*>(premier), fin - premier, MADV_DONTNEED);
}

}  // namespace vartel::plateforme
