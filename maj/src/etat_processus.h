#pragma once
// What the update module keeps for the whole process, in one place: each slot with the lock
// that guards it, made at its first use. The code that reads and writes a slot lives beside
// its record (etat_maj.cpp, pointeur.cpp, copie_installee.cpp, telechargement.cpp).
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace vartel::maj::processus {

// The update thread's latest status, until the window takes it (noter_etat_maj). Never
// destroyed, as the next one: the update thread may still use them while the process ends.
struct EtatMaj {
  std::mutex mutex;
  std::optional<std::string> texte;
};
EtatMaj& etat_maj();

// A check asked for now (reveiller_maj), and the update thread's wait on it.
struct ReveilMaj {
  std::mutex mutex;
  std::condition_variable cv;
  bool demande = false;
};
ReveilMaj& reveil_maj();

// The in-process half of the version pointer's lock; the flock on the lock file is the other
// half.
std::mutex& verrou_pointeur();

// What the launcher told this copy through the environment, taken out of it at the first
// ask and kept (copie_installee.cpp): the start it counted, the rollback to say.
struct AnnonceLanceur {
  std::optional<std::string> compte;
  std::optional<std::string> abandonnee, courante;
  bool repli_a_dire = false;
};
AnnonceLanceur& annonce_lanceur();

// libsodium's start-up, done once.
std::once_flag& sodium_pret();

}  // namespace vartel::maj::processus
