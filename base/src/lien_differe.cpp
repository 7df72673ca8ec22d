// The resolver behind the stubs vartel_lien_differe makes (base/cmake/lien_differe.cmake).
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "etat_processus.h"

namespace {

// Laid out as the stubs' assembly lays it out.
struct LienDiffere {
  const char* bibliotheque;
  const char* const* noms;
  void** adresses;
  std::size_t n;
  void* poignee;
};

// What is missing, with the loader's reason. `fonction` is null when the library itself
// could not be opened.
void decrire_manque(char* texte, std::size_t taille, const char* fonction, const char* bibliotheque) {
  const char* raison = dlerror();
  if (!raison) raison = "?";
  if (fonction)
    std::snprintf(texte, taille, "fonction %s absente de %s (%s)", fonction, bibliotheque, raison);
  else
    std::snprintf(texte, taille, "bibliothèque introuvable : %s (%s)", bibliotheque, raison);
}

thread_local char t_manque[512] = "";

// As the dynamic loader does when a linked library is missing: the call cannot be made.
[[noreturn]] void arreter(const char* fonction, const char* bibliotheque) {
  char texte[512];
  decrire_manque(texte, sizeof texte, fonction, bibliotheque);
  std::fprintf(stderr, "vartel : %s\n", texte);
  std::_Exit(127);
}

// Under the caller's lock. False when the library cannot be opened.
bool ouvrir(LienDiffere* lien) {
  if (!lien->poignee) lien->poignee = dlopen(lien->bibliotheque, RTLD_LAZY | RTLD_GLOBAL);
  return lien->poignee != nullptr;
}

}  // namespace

// First call of function i of a library: opens the library once, takes the function and puts it
// in its stub's slot, where the next calls find it. The lock is recursive: opening a library
// runs its constructors, which may call a stub of another.
extern "C" void* vartel_lien_differe_resoudre(std::size_t i, LienDiffere* lien) noexcept {
  std::lock_guard<std::recursive_mutex> garde(vartel::processus::verrou_liens_differes());
  if (!ouvrir(lien)) arreter(nullptr, lien->bibliotheque);
  void* fonction = dlsym(lien->poignee, lien->noms[i]);
  if (!fonction) arreter(lien->noms[i], lien->bibliotheque);
  __atomic_store_n(&lien->adresses[i], fonction, __ATOMIC_RELEASE);
  return fonction;
}

extern "C" bool vartel_lien_differe_disponible(LienDiffere* lien) noexcept {
  std::lock_guard<std::recursive_mutex> garde(vartel::processus::verrou_liens_differes());
  if (!ouvrir(lien)) {
    decrire_manque(t_manque, sizeof t_manque, nullptr, lien->bibliotheque);
    return false;
  }
  for (std::size_t i = 0; i < lien->n; ++i) {
    void* fonction = dlsym(lien->poignee, lien->noms[i]);
    if (!fonction) {
      decrire_manque(t_manque, sizeof t_manque, lien->noms[i], lien->bibliotheque);
      return false;
    }
    __atomic_store_n(&lien->adresses[i], fonction, __ATOMIC_RELEASE);
  }
  return true;
}

extern "C" const char* vartel_lien_differe_manque() noexcept { return t_manque; }
