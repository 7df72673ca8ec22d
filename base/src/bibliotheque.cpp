/*
 * Opens a library with dlopen and looks functions up in it; after a failed open every lookup gives
 * null.
 */
#include "vartel/base/bibliotheque.h"

#include <dlfcn.h>

namespace vartel {

BibliothequeDifferee::BibliothequeDifferee(const char* nom) : poignee_(dlopen(nom, RTLD_NOW | RTLD_LOCAL)) {}

void* BibliothequeDifferee::symbole(const char* nom) const { return poignee_ ? dlsym(poignee_, nom) : nullptr; }

}  // namespace vartel
