// One reminder pass against the stand-in notification service on the private session bus
// this program runs under (tests/essais/bus_prive.sh).
#include "rappel/rappel.h"

#include <gtest/gtest.h>

#include "instance/instance.h"
#include "vartel/plateforme/test/bureau_essai.h"

namespace vartel::coquille {
namespace {

using namespace plateforme::test;

// The whole program is one test under a 60 s limit: its waits share one budget.
const BudgetAttentes kBudget{std::chrono::seconds(45)};

TEST(RappelBus, ShownOnTheBusThenTheJournalIsAskedFor) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "à lancer sous tests/essais/bus_prive.sh";
  DossierEssai dossier;
  MagasinReglages reglages(dossier.chemin());
  const std::int64_t lundi_neuf_heures = 1'765'789'200;  // 2025-12-15 09:00:00 UTC, a Monday
  OutilsRappel outils = outils_rappel([] {});
  outils.secondes_utc = [&] { return lundi_neuf_heures; };
  outils.biais_minutes = [](std::int64_t) { return 0; };
  outils.reglages = &reglages;
  outils.journal = [&] {
    core::JournalEntry e;
    e.date = static_cast<double>(lundi_neuf_heures) - core::EPOQUE_JOURNAL_UNIX - 3600;
    e.language = "fr";
    e.rule = "Accord du participe";
    e.before = "mangé";
    e.after = "mangée";
    return std::vector<core::JournalEntry>{e};
  };
  outils.ouvrir_journal = [&] { ASSERT_TRUE(deposer_demande(dossier.chemin(), "journal").ok()); };

  // No service on the bus yet: nothing is stored, nothing opens.
  EXPECT_EQ(passe_rappel(outils), IssueRappel::NonMontre);
  EXPECT_EQ(reglages.copie().dernier_recap, "");
  EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / "demande-entrante"));

  auto journal = dossier.chemin() / "notifications";
  auto serveur = ProgrammeEssai::lancer({SERVEUR_NOTIFICATIONS, journal.string()});
  ASSERT_TRUE(attendre_que([&] { return lire_fichier_essai(journal) == "pret\n"; }));
  EXPECT_EQ(passe_rappel(outils), IssueRappel::Montre);
  EXPECT_EQ(lire_fichier_essai(journal),
            "pret\nVartel|Tes fautes de la semaine|Une règle revient cette semaine : ouvre ton journal.\n");
  EXPECT_EQ(reglages.copie().dernier_recap, "2025-12-15");
  EXPECT_EQ(prendre_demande(dossier.chemin()), "journal");
}

}  // namespace
}  // namespace vartel::coquille
