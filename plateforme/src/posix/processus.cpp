// Sections: a child's environment · exit codes · the detached launcher · scheduling, end of
// process, own path, other processes · launch and wait · child processes with pipes.
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>

#include "vartel/base/environnement.h"
#include "vartel/base/erreur_systeme.h"
#include "vartel/base/fils.h"
#include "vartel/plateforme/processus.h"

extern char** environ;

namespace vartel::plateforme {

namespace {

// The environment of a child: ours with the given changes.
std::vector<std::string> environnement_enfant(const Environnement& changements) {
  // Keyed by name so that a change replaces the inherited value instead of adding a second entry.
  std::map<std::string, std::string> variables;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string ligne(*e);
    auto egal = ligne.find('=');
    if (egal != std::string::npos) variables[ligne.substr(0, egal)] = ligne.substr(egal + 1);
  }
  // The access code is this process's secret: a child gets it only when asked for explicitly.
  variables.erase("VARTEL_ACCESS_CODE");
  // Applied after the erase above, so an access code given in the changes still reaches the child.
  // A change without a value removes the variable.
  for (const auto& [nom, valeur] : changements) {
    if (valeur) variables[nom] = *valeur;
    else variables.erase(nom);
  }
  std::vector<std::string> lignes;
  for (const auto& [nom, valeur] : variables) lignes.push_back(nom + "=" + valeur);
  return lignes;
}

// The pointers lead into the strings of textes, which must therefore outlive the spawn call and
// stay unchanged until then. The closing null is what ends argv and envp.
std::vector<char*> pointeurs(std::vector<std::string>& textes) {
  std::vector<char*> p;
  for (auto& t : textes) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Setting the descriptor to -1 makes a second call harmless. The error paths, attendre() and the
// destructor rely on this.
void fermer(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Follows the shell's convention: a normal exit with 3 gives 3, an end by SIGKILL (9) gives 128 +
// 9 = 137.
int code_de_fin(int statut) {
  if (WIFEXITED(statut)) return WEXITSTATUS(statut);
  if (WIFSIGNALED(statut)) return 128 + WTERMSIG(statut);
  return -1;
}

// posix_spawn with an argument list; the given descriptors (or -1) become 0, 1 and 2.
Resultat<int> engendrer(const std::filesystem::path& programme, const std::vector<std::string>& arguments,
                        const Environnement& environnement, const int flux[3]) {
  std::vector<std::string> argv_textes{programme.string()};
  argv_textes.insert(argv_textes.end(), arguments.begin(), arguments.end());
  auto argv = pointeurs(argv_textes);
  auto env_textes = environnement_enfant(environnement);
  auto envp = pointeurs(env_textes);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so the copies are made before everything from 3 up is
  // closed. The copy made by dup2 does not carry close-on-exec, which is how pipes opened with
  // O_CLOEXEC reach the child. With -1 the child keeps our own stream.
  for (int i = 0; i < 3; ++i)
    if (flux[i] >= 0) posix_spawn_file_actions_adddup2(&actions, flux[i], i);
  // Libraries (libcurl's internal socket pairs) open descriptors without close-on-exec: the
  // child gets only its three streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributs;
  posix_spawnattr_init(&attributs);
  // The child gets default signal handling back (we ignore SIGPIPE).
  sigset_t defaut;
  sigemptyset(&defaut);
  sigaddset(&defaut, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributs, &defaut);
  posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // A bare name is looked up in PATH; a path is used as it is.
  const bool nu = programme.string().find('/') == std::string::npos;
  int r = nu ? ::posix_spawnp(&pid, programme.c_str(), &actions, &attributs, argv.data(), envp.data())
             : ::posix_spawn(&pid, programme.c_str(), &actions, &attributs, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  // posix_spawn returns the error number itself, so the text is made from r and not from errno.
  if (r != 0) return echec(texte_errno(r));
  return static_cast<int>(pid);
}

class LanceurPosix final : public Lanceur {
 public:
  // The pid is dropped: success means that the program was started, and says nothing of how it
  // ends.
  Resultat<void> lancer_detache(const std::filesystem::path& programme,
                                const std::vector<std::string>& arguments) override {
    const int flux[3] = {-1, -1, -1};
    // Only this program's own copies are started here: they run for the same user, with
    // the environment the user gave, access code included.
    Environnement le_meme;
    // environnement_enfant() strips the code from what is inherited, so it has to be passed as a
    // change.
    if (auto code = lire_environnement("VARTEL_ACCESS_CODE")) le_meme.emplace_back("VARTEL_ACCESS_CODE", *code);
    VARTEL_PROPAGER(engendrer(programme, arguments, le_meme, flux));
    return {};
  }
};

}  // namespace

long identifiant_processus() { return static_cast<long>(::getpid()); }

// Acts on the calling thread, since pid 0 means the caller. False means that nothing was changed:
// another policy, a failed call, or a system without this call.
bool demander_tranches_courtes() {
#ifdef SYS_sched_setattr
  // The kernel's sched_attr (its first version, 48 bytes), which this libc does not declare.
  // For the normal policy, sched_runtime is the slice asked for (the kernel takes 0.1 ms at
  // the least); older kernels ignore it.
  struct Attributs {
    std::uint32_t size, sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime, sched_deadline, sched_period;
  } a{};
  // Only the normal and batch policies have slices; their policy and nice value are kept.
  const int politique = ::sched_getscheduler(0);
  if (politique != SCHED_OTHER && politique != SCHED_BATCH) return false;
  // The kernel tells the versions of this structure apart by their size.
  a.size = sizeof a;
  a.sched_policy = static_cast<std::uint32_t>(politique);
  // -1 is a valid nice value, so only errno, cleared beforehand, tells it from a failure.
  errno = 0;
  a.sched_nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return false;
  // 100,000 ns is 0.1 ms, the smallest slice the kernel takes.
  a.sched_runtime = 100'000;  // ns
  return ::syscall(SYS_sched_setattr, 0, &a, 0) == 0;
#else
  return false;
#endif
}

// Writing to a pipe whose reader is gone then fails with EPIPE instead of ending the process.
// ecrire_entree() needs this when a child closes its input early.
void ignorer_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

// _Exit runs no atexit handlers or static destructors and need not flush stdio, hence the two
// flushes by hand. Whatever else must reach the disk has to be written out before this call.
void terminer_processus(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

Resultat<std::filesystem::path> chemin_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return echec(texte_erreur(ec));
  return p;
}

// Gives the GNU build ID from the executable's notes in memory, as lowercase hex with two digits
// per byte. The result is empty when the executable carries no such note.
std::string identite_programme() {
  std::string identite;
  // The first object the loader lists is the executable itself.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* donnees) -> int {
        auto& sortie = *static_cast<std::string*>(donnees);
        for (int k = 0; k < info->dlpi_phnum; ++k) {
          const auto& ph = info->dlpi_phdr[k];
          if (ph.p_type != PT_NOTE) continue;
          const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
          for (std::size_t pos = 0; pos + sizeof(ElfW(Nhdr)) <= ph.p_memsz;) {
            ElfW(Nhdr) n;
            std::memcpy(&n, p + pos, sizeof n);
            // A note is a header, a name and a descriptor, the last two padded to 4 bytes. With a
            // 12-byte header at 0, a name of 4 and a descriptor of 20, the descriptor starts at 16
            // and the next note at 36.
            const std::size_t nom = pos + sizeof n, desc = nom + ((n.n_namesz + 3) & ~3u);
            const std::size_t fin = desc + ((n.n_descsz + 3) & ~3u);
            // A note that claims to run past its segment ends the walk before its bytes are read.
            if (fin > ph.p_memsz) break;
            // The name's length of 4 counts the terminating zero of "GNU".
            if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 && std::memcmp(p + nom, "GNU", 4) == 0) {
              static const char kHex[] = "0123456789abcdef";
              for (std::size_t i = 0; i < n.n_descsz; ++i) {
                sortie.push_back(kHex[p[desc + i] >> 4]);
                sortie.push_back(kHex[p[desc + i] & 15]);
              }
              return 1;
            }
            pos = fin;
          }
        }
        // A nonzero return stops the iteration, so the shared libraries' own build IDs are not
        // considered.
        return 1;
      },
      &identite);
  return identite;
}

// Empty both when the process is gone and when its link may not be read; the caller cannot tell
// the two apart.
std::optional<std::filesystem::path> executable_du_processus(long pid) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

Resultat<void> arreter_processus(long pid, bool forcer) {
  // kill() gives such values another meaning: 0 signals our own process group, -1 every process we
  // may signal, and other negative numbers a whole group.
  if (pid <= 0) return echec(texte_errno(ESRCH));
  if (::kill(static_cast<pid_t>(pid), forcer ? SIGKILL : SIGTERM) != 0) return echec(texte_errno(errno));
  return {};
}

Lanceur& lanceur_systeme() {
  static LanceurPosix posix;
  return posix;
}

// Gives the exit code if the program ends within the limit, and an empty optional if it is still
// running. Running out of time does not kill it.
Resultat<std::optional<int>> lancer_et_attendre(const std::filesystem::path& programme,
                                                const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds limite) {
  const int flux[3] = {-1, -1, -1};
  VARTEL_PRENDRE(int pid, engendrer(programme, arguments, {}, flux));
  const auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    int statut = 0;
    // Asked before the clock is checked, so even a limit of zero looks at the child once.
    const pid_t r = ::waitpid(pid, &statut, WNOHANG);
    if (r == pid) return std::optional<int>(code_de_fin(statut));
    if (r < 0 && errno != EINTR) return echec(texte_errno(errno));
    if (std::chrono::steady_clock::now() >= fin) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running (a launcher that waits for the browser): reaped later, off this thread.
  lancer_fil("attente d'un processus", [pid] {
    // Without this wait the ended child would stay a zombie for as long as this process lives.
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
  });
  return std::optional<int>();
}

Resultat<ProcessusEnfant> ProcessusEnfant::lancer(const std::filesystem::path& programme,
                                                  const std::vector<std::string>& arguments,
                                                  const Environnement& environnement) {
  // All six start at -1, so that a failure at the second or third pipe can close the whole table,
  // unopened entries included.
  int tubes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  for (auto& t : tubes) {
    if (::pipe2(t, O_CLOEXEC) != 0) {
      // Saved first, because the closes below may overwrite errno.
      int err = errno;
      for (auto& u : tubes) {
        fermer(u[0]);
        fermer(u[1]);
      }
      return echec(texte_errno(err));
    }
  }
  // In each pair, 0 is the end to read from and 1 the end to write to. The child reads its input
  // from the first pipe and writes to the other two.
  const int flux[3] = {tubes[0][0], tubes[1][1], tubes[2][1]};
  auto pid = engendrer(programme, arguments, environnement, flux);
  // The child's ends are closed here whether or not it started. If we kept the write ends open,
  // our reads of its output would not reach end of file.
  fermer(tubes[0][0]);
  fermer(tubes[1][1]);
  fermer(tubes[2][1]);
  if (!pid.ok()) {
    fermer(tubes[0][1]);
    fermer(tubes[1][0]);
    fermer(tubes[2][0]);
    return echec(pid.erreur());
  }
  ProcessusEnfant enfant;
  enfant.pid_ = *pid;
  enfant.entree_ = tubes[0][1];
  enfant.sortie_ = tubes[1][0];
  enfant.erreurs_ = tubes[2][0];
  return enfant;
}

ProcessusEnfant::ProcessusEnfant(ProcessusEnfant&& autre) noexcept
    : pid_(autre.pid_), entree_(autre.entree_), sortie_(autre.sortie_), erreurs_(autre.erreurs_),
      lu_(std::move(autre.lu_)) {
  // The emptied object must neither close the descriptors nor kill the child, which now belong to
  // the new one.
  autre.pid_ = autre.entree_ = autre.sortie_ = autre.erreurs_ = -1;
}

// A child not yet waited for is killed and reaped. After attendre() pid_ is -1, and nothing is
// left to do here.
ProcessusEnfant::~ProcessusEnfant() {
  fermer(entree_);
  fermer(sortie_);
  fermer(erreurs_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int statut = 0;
    while (::waitpid(pid_, &statut, 0) < 0 && errno == EINTR) {
    }
  }
}

// Lines are cut from lu_, which keeps what was read beyond them. For "a\nbc" the first call gives
// "a" and the next, at end of file, gives nothing; "bc" stays in lu_ and attendre() returns it in
// its output.
std::optional<std::string> ProcessusEnfant::lire_ligne() {
  for (;;) {
    auto fin = lu_.find('\n');
    if (fin != std::string::npos) {
      std::string ligne = lu_.substr(0, fin);
      lu_.erase(0, fin + 1);
      return ligne;
    }
    if (sortie_ < 0) return std::nullopt;
    char tampon[4096];
    ssize_t n = ::read(sortie_, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Then round once more: with no newline left in lu_, the closed descriptor ends the loop.
      fermer(sortie_);
      continue;
    }
    lu_.append(tampon, static_cast<size_t>(n));
  }
}

// A write may take only part of the text, so the loop goes on from what was done. An error ends it
// without a report, and after fermer_entree() it does nothing.
void ProcessusEnfant::ecrire_entree(const std::string& texte) {
  size_t fait = 0;
  while (entree_ >= 0 && fait < texte.size()) {
    ssize_t n = ::write(entree_, texte.data() + fait, texte.size() - fait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    fait += static_cast<size_t>(n);
  }
}

void ProcessusEnfant::fermer_entree() { fermer(entree_); }

ProcessusEnfant::Fin ProcessusEnfant::attendre() {
  // A child that reads its input to the end finishes only once this pipe is closed; waiting first
  // could block both sides.
  fermer_entree();
  Fin fin;
  // Starts with what lire_ligne() had read but not handed out.
  fin.sortie = std::move(lu_);
  lu_.clear();
  // Both pipes are read together so that a child filling one of them cannot block.
  while (sortie_ >= 0 || erreurs_ >= 0) {
    // poll() skips a negative descriptor and leaves its revents at 0, so a stream already closed
    // can stay in the array.
    pollfd attente[2] = {{sortie_, POLLIN, 0}, {erreurs_, POLLIN, 0}};
    if (::poll(attente, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    int* fds[2] = {&sortie_, &erreurs_};
    std::string* cibles[2] = {&fin.sortie, &fin.erreurs};
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not POLLIN alone: a hang-up may come by itself, and the read of
      // 0 bytes is what closes the stream.
      if (*fds[i] < 0 || attente[i].revents == 0) continue;
      char tampon[4096];
      ssize_t n = ::read(*fds[i], tampon, sizeof tampon);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fermer(*fds[i]);
      else cibles[i]->append(tampon, static_cast<size_t>(n));
    }
  }
  fermer(sortie_);
  fermer(erreurs_);
  int statut = 0;
  while (::waitpid(pid_, &statut, 0) < 0 && errno == EINTR) {
  }
  // The pid may be reused once reaped, so the destructor must not signal it.
  pid_ = -1;
  fin.code = code_de_fin(statut);
  return fin;
}

Resultat<ProcessusEnfant::Fin> executer(const std::filesystem::path& programme,
                                        const std::vector<std::string>& arguments,
                                        const Environnement& environnement) {
  auto enfant = ProcessusEnfant::lancer(programme, arguments, environnement);
  if (!enfant.ok()) return echec(enfant.erreur());
  return enfant->attendre();
}

void poser_variable(const std::string& nom, const std::string& valeur) { ::setenv(nom.c_str(), valeur.c_str(), 1); }

// Takes the variable out of our environment as it is read, so children started later do not
// inherit it.
std::optional<std::string> prendre_variable(const std::string& nom) {
  auto valeur = lire_environnement(nom.c_str());
  if (valeur) ::unsetenv(nom.c_str());
  return valeur;
}

}  // namespace vartel::plateforme
