#pragma once
// The process's heap: its settings and the kernel's advice on its pages.
#include <cstddef>
#include <cstdint>

namespace vartel::plateforme {

// The size of the huge pages the kernel backs advised memory with.
inline constexpr std::size_t kOctetsPageEnorme = std::size_t{2} << 20;

// The heap settings of a program that reads images: freed memory stays in the heap (the
// runner's activations of tens of megabytes come and go at every step, and each one served
// afresh by the kernel costs zeroed pages), one heap for every thread, growth in large steps,
// the first one taken now. They hold for the whole process: its program sets them once, at
// start, before other threads.
void regler_tas_programme();

// Where the heap ends right now.
std::uintptr_t fin_du_tas();

// Asks the kernel to back [debut, debut + octets) with huge pages; a hint, never an error.
void conseiller_pages_enormes(void* debut, std::size_t octets);

// Advises the whole huge pages of the heap from `debut` to its current end; where the
// advised part now ends (`debut` itself when no whole page lies in between).
std::uintptr_t conseiller_tas_depuis(std::uintptr_t debut);

// Gives the heap's free pages back to the system, wherever they lie in it.
void rendre_tas_libre();

// Drops the whole pages of read-only file data inside [debut, debut + octets) (the program's
// own file): they are read again from the file when touched.
void rendre_pages_fichier(const void* debut, std::size_t octets);

}  // namespace vartel::plateforme
