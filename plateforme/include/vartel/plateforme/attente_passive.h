#pragma once
// What only the environment gives a process, given by the program itself: the OpenMP runtime's
// wait policy and glibc's huge pages for the heap. Linked only into the program's executable
// (target vartel_plateforme_attente_passive): it defines getenv for every library of the
// process, which no other program linking the platform layer, tests included, should get.

namespace vartel::plateforme {

// To be called first thing in main; linking it in is what counts. In an executable that
// links it the OpenMP runtime reads, when it starts, the wait policy "passive" and a spin
// count of about half a millisecond on this processor, unless the environment chose a policy
// or a spin count: idle workers then spin briefly and sleep, so that a busy machine slows a
// reading down like a single-threaded one instead of stalling it. The environment, which the
// programs the process starts get, is not changed. The call ends those answers and says
// whether the policy was given.
bool attente_passive_ajoutee();

// Called next, in the windowed modes: when the environment does not give glibc's heap huge
// pages, starts the program again (same executable, same arguments) with them, and with one
// heap for every thread. The restarted process gets its environment back as it was, for the
// programs it starts. Returns when nothing had to be done, or in the restarted process.
void relancer_avec_pages_enormes(char** argv);

}  // namespace vartel::plateforme
