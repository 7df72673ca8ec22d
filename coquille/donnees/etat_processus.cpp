/*
 * Holds the process-wide objects, each built on the first call of its function, which C++
 * guarantees happens once even between threads.
 */
#include "donnees/etat_processus.h"

namespace vartel::coquille::processus {

MagasinReglages& reglages() {
  static MagasinReglages magasin(dossier_donnees_connu());
  return magasin;
}

VerrouJournal& verrou_journal() {
  static VerrouJournal verrou(dossier_donnees_connu());
  return verrou;
}

NomAffiche& nom_affiche() {
  static NomAffiche n;
  return n;
}

DernierPartage& dernier_partage() {
  // Never deleted, so the reference stays valid while other statics are destroyed at exit.
  static DernierPartage* d = new DernierPartage;
  return *d;
}

std::terminate_handler& crochet_precedent() {
  static std::terminate_handler precedent = nullptr;
  return precedent;
}

}  // namespace vartel::coquille::processus
