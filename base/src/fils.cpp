/*
 * Stops what thread bodies throw, since an exception leaving a std::thread's function ends the
 * program. The detached path reports the failure before running its fallback; threads of
 * FilsJoints run theirs without a message, and joindre waits for them.
 */
#include "vartel/base/fils.h"

#include <system_error>

#include "vartel/base/diagnostic.h"

namespace vartel::detail {

void echec_fil(const std::string& nom, const std::string& texte, const RepliFil& repli) {
  signaler(nom, "erreur inattendue : " + texte);
  if (!repli) return;
  try {
    repli(texte);
  } catch (...) {
    signaler(nom, "la fin du fil a échoué aussi");
  }
}

void executer_fil(const std::string& nom, const std::function<void()>& corps, const RepliFil& repli) {
  try {
    corps();
  } catch (const std::exception& e) {
    echec_fil(nom, e.what(), repli);
  } catch (...) {
    echec_fil(nom, "exception inconnue", repli);
  }
}

}  // namespace vartel::detail

namespace vartel {

bool FilsJoints::lancer(std::function<void()> corps, std::function<void()> repli) {
  try {
    fils_.emplace_back([corps = std::move(corps), repli = std::move(repli)] {
      try {
        corps();
      } catch (...) {
        if (!repli) return;
        try {
          repli();
        } catch (...) {
        }
      }
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void FilsJoints::joindre() {
  for (auto& f : fils_)
    if (f.joinable()) f.join();
  // Emptied so that the object can launch again and the destructor's own call finds nothing left
  // to join.
  fils_.clear();
}

}  // namespace vartel
