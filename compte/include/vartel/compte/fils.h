#pragma once
// The one way this subsystem starts a thread: detached, and nothing escapes it.
#include <functional>
#include <string>

namespace vartel::compte {

// Runs `corps` on a detached thread. Should it throw, the failure is printed as
// "{nom} : erreur inattendue : {}" and `repli` (when given) runs with that text, so the run
// still ends and reports. A thread that cannot be started runs `repli` at once.
void lancer_fil(std::string nom, std::function<void()> corps,
                std::function<void(const std::string&)> repli = {});

}  // namespace vartel::compte
