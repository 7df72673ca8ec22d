#pragma once
// The process's heap: its settings and the kernel's advice on its pages.
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace vartel::plateforme {

// The size of the huge pages the kernel backs advised memory with.
inline constexpr std::size_t kOctetsPageEnorme = std::size_t{2} << 20;

// The heap settings of a program that reads images: freed memory stays in the heap (the
// runner's activations of tens of megabytes come and go at every step, and each one served
// afresh by the kernel costs zeroed pages), one heap for every thread, growth in large steps,
// the first one taken now. They hold for the whole process: its program sets them once, at
// start, before other threads.
void regler_tas_programme();

// Fresh pages outside the heap, `octets` rounded up to whole huge pages, aligned on one and
// advised for them when there are two or more: given back to the system at once by
// `rendre_pages_fraiches`, where memory freed in the heap stays in it. Null when refused.
void* prendre_pages_fraiches(std::size_t octets);
void rendre_pages_fraiches(void* debut, std::size_t octets);

// Asks the kernel to back [debut, debut + octets) with huge pages; a hint, never an error.
void conseiller_pages_enormes(void* debut, std::size_t octets);

// Advises the whole huge pages of the heap from where the program's settings (or else the
// first call) found its end up to its current end, so that a run's activations take a few
// hundred page faults instead of tens of thousands.
void conseiller_tas();

// Gives the heap's free pages back to the system, wherever they lie in it, and takes the
// huge page advice off the heap until the next `conseiller_tas`.
void rendre_tas_libre();

// Drops the pages of read-only code and data the loaded libraries whose file name holds one
// of `noms` map from their files (not their written data): they are read again from the
// files when touched.
void rendre_pages_bibliotheques(std::initializer_list<std::string_view> noms);

// Drops the whole pages of read-only file data inside [debut, debut + octets) (the program's
// own file): they are read again from the file when touched.
void rendre_pages_fichier(const void* debut, std::size_t octets);

}  // namespace vartel::plateforme
