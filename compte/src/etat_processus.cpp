/*
 * Hands out the process-wide slots as function-local statics, so concurrent first calls build each
 * one once, whatever the initialization order of other source files. Past that, callers do the
 * locking themselves, except for the two atomics.
 */
#include "etat_processus.h"

namespace vartel::compte::processus {

Session& session() {
  static Session s;
  return s;
}

DossierSession& dossier_session() {
  static DossierSession d;
  return d;
}

std::mutex& verrou_coffre() {
  static std::mutex m;
  return m;
}

Coffre& coffre() {
  static Coffre c;
  return c;
}

Services& services() {
  static Services s;
  return s;
}

CodeCourt& code_court() {
  static CodeCourt c;
  return c;
}

std::mutex& verrou_rattrapage() {
  static std::mutex m;
  return m;
}

std::atomic<bool>& rattrapage_en_cours() {
  static std::atomic<bool> en_cours{false};
  return en_cours;
}

std::atomic<bool>& schema_pose() {
  static std::atomic<bool> pose{false};
  return pose;
}

}  // namespace vartel::compte::processus
