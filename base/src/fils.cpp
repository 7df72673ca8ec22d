#include "vartel/base/fils.h"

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
