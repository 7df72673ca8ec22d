#pragma once
// What the stubs of vartel_lien_differe(<target> ...) (base/cmake/lien_differe.cmake) add to
// calling the library's functions by their own names: <target>_disponible(), true when the
// library opens and has every listed function, all then taken at once. A caller that does
// without the library asks it before the first call, which otherwise stops the program.
#define VARTEL_LIEN_DIFFERE_DISPONIBLE(cible) extern "C" bool cible##_disponible() noexcept

// After a <target>_disponible() that answered false on this thread: what was missing
// ("bibliothèque introuvable : libglfw.so.3 (...)", "fonction f absente de ...").
extern "C" const char* vartel_lien_differe_manque() noexcept;
