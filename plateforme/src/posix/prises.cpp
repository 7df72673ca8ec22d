/*
 * Opens sockets marked close-on-exec, so a program started later does not inherit them.
 */
#include "vartel/plateforme/prises.h"

#include <sys/socket.h>

namespace vartel::plateforme {

int ouvrir_prise(int famille, int genre, int protocole) { return ::socket(famille, genre | SOCK_CLOEXEC, protocole); }

}  // namespace vartel::plateforme
