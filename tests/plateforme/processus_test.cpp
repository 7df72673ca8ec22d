/*
 * Runs real threads and child processes through the process helpers and checks what comes back:
 * scheduling, exit code, the two output streams, environment and inherited descriptors. The
 * scheduling cases use threads of their own, since they change the policy, nice value and slice of
 * the thread that runs them. Children started with executer are waited for and their output read
 * from the result, while the detached launch is followed through a file that the child writes. The
 * last case checks the launcher that only notes its calls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "vartel/essais/essais.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/lanceur_enregistreur.h"

namespace {

using namespace vartel::plateforme;

// The slice the kernel keeps for the calling thread (its scheduler statistics); -1 unread.
long long tranche_du_fil() {
  std::ifstream f("/proc/thread-self/sched");
  // rfind with position 0 accepts the name only at the start of the line; stoll then skips the
  // blanks that follow the colon.
  for (std::string ligne; std::getline(f, ligne);)
    if (ligne.rfind("se.slice", 0) == 0) return std::stoll(ligne.substr(ligne.find(':') + 1));
  return -1;
}

// Each case on a thread of its own, whose scheduling it changes.
TEST(TranchesCourtes, PourLeFilEtCeuxQuIlLanceSansChangerPolitiqueNiPriorite) {
  std::thread([] {
    // A nice value other than the usual 0, so that a request resetting it would show; on Linux
    // this touches the calling thread alone.
    ASSERT_EQ(setpriority(PRIO_PROCESS, 0, 5), 0);
    const long long avant = tranche_du_fil();
    // The skip returns from this lambda only, so the SCHED_IDLE part below still runs.
    if (!demander_tranches_courtes()) GTEST_SKIP() << "no slice request on this system";
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 5);
    if (avant < 0) return;  // no scheduler statistics to read it back
    EXPECT_EQ(tranche_du_fil(), 100000);
    EXPECT_LT(tranche_du_fil(), avant);
    long long enfant = 0;
    int priorite_enfant = 0;
    // Started after the request, so it shows what a new thread inherits; the join comes before its
    // two results are read.
    std::thread([&] {
      enfant = tranche_du_fil();
      priorite_enfant = getpriority(PRIO_PROCESS, 0);
    }).join();
    EXPECT_EQ(enfant, 100000);
    EXPECT_EQ(priorite_enfant, 5);
  }).join();

  std::thread([] {
    sched_param p{};
    // SCHED_IDLE accepts only static priority 0, hence the zeroed parameter. The request must be
    // refused here and leave the policy as it was.
    ASSERT_EQ(sched_setscheduler(0, SCHED_IDLE, &p), 0);
    EXPECT_FALSE(demander_tranches_courtes());
    EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
  }).join();
}

TEST(Executer, RendCodeSortiesEtEnvironnement) {
  // Set in this process first, so that "absent" in the output can only come from the nullopt
  // entry, which removes the variable for the child.
  setenv("VARTEL_ESSAI_RETIRE", "present", 1);
  auto fin = executer("/bin/sh",
                      {"-c", "echo \"$VARTEL_ESSAI:${VARTEL_ESSAI_RETIRE:-absent}\"; echo erreur >&2; exit 7"},
                      {{"VARTEL_ESSAI", "valeur avec espaces"}, {"VARTEL_ESSAI_RETIRE", std::nullopt}});
  unsetenv("VARTEL_ESSAI_RETIRE");
  ASSERT_TRUE(fin.ok()) << fin.erreur();
  EXPECT_EQ(fin->code, 7);
  EXPECT_EQ(fin->sortie, "valeur avec espaces:absent\n");
  EXPECT_EQ(fin->erreurs, "erreur\n");
}

TEST(Executer, ArgumentsPassesTelsQuelsSansShell) {
  // A shell would expand $HOME and split at the semicolon; here echo gets three arguments and
  // joins them with single spaces.
  auto fin = executer("/bin/echo", {"a b", "$HOME", "; rm -rf /"});
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->sortie, "a b $HOME ; rm -rf /\n");
}

TEST(Executer, LEnfantNHeriteQueSesTroisFlux) {
  // A descriptor opened without close-on-exec, as some libraries do, must not reach the child.
  const int fd = ::open("/dev/null", O_RDONLY);
  // Below 3 it would be one of the standard streams, which the child has anyway, and the check
  // would prove nothing.
  ASSERT_GE(fd, 3);
  const std::string k = std::to_string(fd);
  // $$ is the shell's own process id, so the child looks in its own descriptor table for the
  // parent's number.
  auto fin = executer("/bin/sh", {"-c", "if [ -e /proc/$$/fd/" + k + " ]; then echo herite; else echo ferme; fi"});
  ::close(fd);
  ASSERT_TRUE(fin.ok()) << fin.erreur();
  EXPECT_EQ(fin->sortie, "ferme\n");
}

TEST(Executer, ProgrammeAbsentEstUneErreur) {
  EXPECT_FALSE(executer("/introuvable/programme", {}).ok());
}

TEST(Executer, GrandesSortiesSurLesDeuxFlux) {
  // Each stream exceeds a pipe's usual 64 KiB buffer: reading one to its end before the other
  // would leave child and parent waiting for each other.
  auto fin = executer("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->sortie.size(), 300000u);
  EXPECT_EQ(fin->erreurs.size(), 300000u);
}

// The access code given by the user reaches the program's own relaunched copy, and no other
// program.
TEST(Environnement, LeCodeDAccesVaALaCopieRelanceeSeulement) {
  vartel::essais::Environnement env;
  env.poser("VARTEL_ACCESS_CODE", "essai");
  vartel::essais::DossierTemporaire dossier;
  const auto fichier = dossier.chemin() / "code";
  // Written beside the target and then renamed, so the file is complete as soon as it exists. The
  // argument "sh" fills $0, which makes the path $1.
  const std::string ecrire = "printf %s \"${VARTEL_ACCESS_CODE-absent}\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";
  ASSERT_TRUE(lanceur_systeme().lancer_detache("/bin/sh", {"-c", ecrire, "sh", fichier.string()}).ok());
  // A detached child gives nothing to wait on, so its file is polled, for 500 times 10 ms, about 5
  // s at most.
  for (int i = 0; i < 500 && !std::filesystem::exists(fichier); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(vartel::essais::contenu(fichier), "essai");
  // The variable is still set in this process. Without a colon, ${...-absent} prints "absent" only
  // for an unset variable; an empty one would print nothing.
  auto autre = executer("/bin/sh", {"-c", "printf %s \"${VARTEL_ACCESS_CODE-absent}\""});
  ASSERT_TRUE(autre.ok());
  EXPECT_EQ(autre->sortie, "absent");
}

TEST(LanceurEnregistreur, NoteOuRefuse) {
  LanceurEnregistreur lanceur;
  ASSERT_TRUE(lanceur.lancer_detache("/bin/vartel", {"--journal"}).ok());
  ASSERT_EQ(lanceur.lances.size(), 1u);
  EXPECT_EQ(lanceur.lances[0].second, std::vector<std::string>{"--journal"});
  // A non-empty error text turns the next launch into a failure.
  lanceur.erreur = "refus";
  EXPECT_FALSE(lanceur.lancer_detache("/bin/vartel", {}).ok());
}

}  // namespace
