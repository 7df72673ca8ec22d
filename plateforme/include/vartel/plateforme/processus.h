#pragma once
// The process itself and the child processes it starts (always with argument lists, never a
// shell).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vartel/resultat.h"

namespace vartel::plateforme {

long identifiant_processus();

// Writing to a closed pipe or socket must give an error, not end the process.
void ignorer_sigpipe();

// Ends the process at once, after flushing the standard streams, without running static
// destructors (detached threads may still be running).
[[noreturn]] void terminer_processus(int code);

// For the calling thread and the threads it starts afterwards: asks the scheduler for short
// time slices. A reading's threads wait for each other at the end of each step; on a busy
// machine a woken thread then gets its core back sooner, instead of after the other
// program's whole slice. The share of each core is the same. False when the system has no
// such request (it is then only a hint left out).
bool demander_tranches_courtes();

// Absolute path of the running executable.
Resultat<std::filesystem::path> chemin_executable();

// The running executable's build, as its linker marked it (the GNU build ID, in hexadecimal):
// two builds of different code never share it. Empty when the executable carries none.
std::string identite_programme();

// The executable another process of this user was started from, or none.
std::optional<std::filesystem::path> executable_du_processus(long pid);
// Asks another process to end (`forcer`: ends it at once, even when it is stopped or hung).
Resultat<void> arreter_processus(long pid, bool forcer);

// Starts a copy of this program without waiting for it (the relaunch of the installed
// copy). Unlike every other child it keeps the whole environment, VARTEL_ACCESS_CODE
// included: the copy is the same program run by the same user.
class Lanceur {
 public:
  virtual ~Lanceur() = default;
  virtual Resultat<void> lancer_detache(const std::filesystem::path& programme,
                                        const std::vector<std::string>& arguments) = 0;
};

// The starter of this system (posix_spawn here).
Lanceur& lanceur_systeme();

// Runs a program with this process's standard streams and waits at most `limite` for its
// end: its exit code (128 + signal number when killed), or none when it still runs (it is
// then reaped in the background). A bare name is looked up in PATH.
Resultat<std::optional<int>> lancer_et_attendre(const std::filesystem::path& programme,
                                                const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds limite);

// Environment changes for a child: a value sets the variable, none removes it. Other
// programs never inherit VARTEL_ACCESS_CODE; only a change given here passes one on.
using Environnement = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A child whose standard streams are pipes to this process.
class ProcessusEnfant {
 public:
  struct Fin {
    int code = -1;  // exit code, or 128 + signal number
    std::string sortie;
    std::string erreurs;
  };

  static Resultat<ProcessusEnfant> lancer(const std::filesystem::path& programme,
                                          const std::vector<std::string>& arguments,
                                          const Environnement& environnement = {});
  ProcessusEnfant(ProcessusEnfant&& autre) noexcept;
  ProcessusEnfant& operator=(ProcessusEnfant&&) = delete;
  ~ProcessusEnfant();  // a child still running is killed and reaped

  // Blocks until the child writes a whole line on its standard output (without the line
  // feed); none at end of file.
  std::optional<std::string> lire_ligne();
  void ecrire_entree(const std::string& texte);
  void fermer_entree();
  // Closes the child's input, reads both outputs to their end and reaps the child.
  Fin attendre();

 private:
  ProcessusEnfant() = default;
  int pid_ = -1;
  int entree_ = -1, sortie_ = -1, erreurs_ = -1;
  std::string lu_;  // standard output read ahead of lire_ligne
};

// Runs a program to its end with an empty input and returns what it wrote.
Resultat<ProcessusEnfant::Fin> executer(const std::filesystem::path& programme,
                                        const std::vector<std::string>& arguments,
                                        const Environnement& environnement = {});

// This process's own environment, which the children it starts next inherit: a variable
// set, or taken (read and removed). Only while no other thread of the process runs.
void poser_variable(const std::string& nom, const std::string& valeur);
std::optional<std::string> prendre_variable(const std::string& nom);

}  // namespace vartel::plateforme
