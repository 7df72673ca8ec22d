#pragma once
// Serving a cpp-httplib server on a free port of 127.0.0.1, on a thread of its own.
#include <chrono>
#include <thread>

#include <httplib.h>

namespace vartel::test {

// Binds `serveur` and starts `fil` on its accept loop; the port, or 0 on failure. Returns
// only once the loop runs, since a stop that came before it would be lost.
inline int servir_en_local(httplib::Server& serveur, std::thread& fil) {
  const int port = serveur.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 0;
  fil = std::thread([&serveur] { serveur.listen_after_bind(); });
  for (int essai = 0; essai < 5000 && !serveur.is_running(); ++essai)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return serveur.is_running() ? port : 0;
}

}  // namespace vartel::test
