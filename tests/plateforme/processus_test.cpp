#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/lanceur_enregistreur.h"

namespace {

using namespace vartel::plateforme;

TEST(Executer, RendCodeSortiesEtEnvironnement) {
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
  auto fin = executer("/bin/echo", {"a b", "$HOME", "; rm -rf /"});
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->sortie, "a b $HOME ; rm -rf /\n");
}

TEST(Executer, LEnfantNHeriteQueSesTroisFlux) {
  // A descriptor opened without close-on-exec, as some libraries do, must not reach the child.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  const std::string k = std::to_string(fd);
  auto fin = executer("/bin/sh", {"-c", "if [ -e /proc/$$/fd/" + k + " ]; then echo herite; else echo ferme; fi"});
  ::close(fd);
  ASSERT_TRUE(fin.ok()) << fin.erreur();
  EXPECT_EQ(fin->sortie, "ferme\n");
}

TEST(Executer, ProgrammeAbsentEstUneErreur) {
  EXPECT_FALSE(executer("/introuvable/programme", {}).ok());
}

TEST(Executer, GrandesSortiesSurLesDeuxFlux) {
  auto fin = executer("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->sortie.size(), 300000u);
  EXPECT_EQ(fin->erreurs.size(), 300000u);
}

TEST(LanceurEnregistreur, NoteOuRefuse) {
  LanceurEnregistreur lanceur;
  ASSERT_TRUE(lanceur.lancer_detache("/bin/vartel", {"--journal"}).ok());
  ASSERT_EQ(lanceur.lances.size(), 1u);
  EXPECT_EQ(lanceur.lances[0].second, std::vector<std::string>{"--journal"});
  lanceur.erreur = "refus";
  EXPECT_FALSE(lanceur.lancer_detache("/bin/vartel", {}).ok());
}

}  // namespace
