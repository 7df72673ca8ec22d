#pragma once
// Network sockets.

namespace vartel::plateforme {

// A socket of the given family, type and protocol (the system's numbers), opened
// close-on-exec so that a process started meanwhile never inherits it; -1 on failure.
int ouvrir_prise(int famille, int genre, int protocole);

}  // namespace vartel::plateforme
