#pragma once
// The one way the program starts a thread: detached, or joined by its caller (FilsJoints),
// and nothing escapes it.
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vartel {

// What ends a thread's work when its body failed or never ran, with the failure's text.
using RepliFil = std::function<void(const std::string&)>;

namespace detail {

// Says "{nom} : erreur inattendue : {texte}", then runs `repli` (when given) with `texte`.
void echec_fil(const std::string& nom, const std::string& texte, const RepliFil& repli);
// Runs `corps`; what it throws goes to echec_fil.
void executer_fil(const std::string& nom, const std::function<void()>& corps, const RepliFil& repli);

}  // namespace detail

// Runs `corps` (any callable, move-only ones too) on a detached thread. Should it throw, the
// failure is said through `signaler` as "{nom} : erreur inattendue : {}" and `repli` (when
// given) runs with that text, so the work still ends and reports. A thread that cannot be
// started runs `repli` at once, on the calling thread, and the answer is false.
template <class Corps>
bool lancer_fil(std::string nom, Corps corps, RepliFil repli = {}) {
  try {
    std::thread([nom, corps = std::move(corps), repli]() mutable {
      detail::executer_fil(nom, [&corps] { corps(); }, repli);
    }).detach();
    return true;
  } catch (const std::exception& e) {
    detail::echec_fil(nom, std::string("fil non démarré : ") + e.what(), repli);
    return false;
  }
}

// Threads whose work the caller waits for, joined by `joindre` or when the object ends.
class FilsJoints {
 public:
  FilsJoints() = default;
  FilsJoints(const FilsJoints&) = delete;
  FilsJoints& operator=(const FilsJoints&) = delete;
  ~FilsJoints() { joindre(); }

  // Runs `corps` on a thread of its own. What it throws stops there: `repli`, when given,
  // runs then on that thread (the work left undone is for whoever needs it). False when no
  // thread could be started: the caller does the work itself.
  bool lancer(std::function<void()> corps, std::function<void()> repli = {});
  void joindre();

 private:
  std::vector<std::thread> fils_;
};

}  // namespace vartel
