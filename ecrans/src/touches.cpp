/*
 * Queues key events until nouveau_cadre, so pressee answers from one unchanging batch between
 * calls.
 */
#include "vartel/ecrans/touches.h"

namespace vartel::ecrans {

void FileTouches::pousser(plateforme::Touche touche) { attente_.push_back(std::move(touche)); }

void FileTouches::nouveau_cadre() {
  cadre_ = std::move(attente_);
  // The move leaves attente_ in an unspecified state; without clearing, old keys could return.
  attente_.clear();
}

bool FileTouches::pressee(std::string_view code) const {
  for (const auto& t : cadre_)
    if (t.code == code && !t.repetition) return true;
  return false;
}

}  // namespace vartel::ecrans
