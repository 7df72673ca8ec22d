/*
 * Runs a task on a detached thread and turns what it throws into a stderr line and a call to the
 * optional fallback, since an exception leaving the thread's function would end the process.
 */
#include "vartel/compte/fils.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace vartel::compte {

namespace {

void echouer(const std::string& nom, const std::string& texte, const std::function<void(const std::string&)>& repli) {
  std::fprintf(stderr, "%s : erreur inattendue : %s\n", nom.c_str(), texte.c_str());
  if (!repli) return;
  try {
    repli(texte);
  } catch (...) {
    std::fprintf(stderr, "%s : la fin du fil a échoué aussi\n", nom.c_str());
  }
}

void executer(const std::string& nom, const std::function<void()>& corps,
              const std::function<void(const std::string&)>& repli) {
  try {
    corps();
  } catch (const std::exception& e) {
    echouer(nom, e.what(), repli);
  } catch (...) {
    echouer(nom, "exception inconnue", repli);
  }
}

}  // namespace

void lancer_fil(std::string nom, std::function<void()> corps, std::function<void(const std::string&)> repli) {
  try {
    // The name and fallback are copied, not moved: the handler below still needs them if the
    // thread cannot start, and then the fallback runs on the calling thread.
    std::thread([nom, corps = std::move(corps), repli]() { executer(nom, corps, repli); }).detach();
  } catch (const std::exception& e) {
    echouer(nom, std::string("fil non démarré : ") + e.what(), repli);
  }
}

}  // namespace vartel::compte
