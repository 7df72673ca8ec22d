// The journal view: the dashboard of the local journal (the week's mistakes, the most
// frequent rules, the latest corrections), its mastery figure from this computer until the
// account's arrives, and the way to the review and the settings.
#include "donnees/journal_fichier.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/compte/maitrise.h"
#include "vartel/core/statistiques.h"
#include "vartel/ecrans/tableau_journal.h"

namespace vartel::coquille::vues {

namespace {

ecrans::SourceMaitrise source_maitrise(const SourceMaitrise& m) {
  ecrans::SourceMaitrise s;
  if (auto c = std::get_if<maitrise::Compte>(&m)) {
    s = {ecrans::SourceMaitrise::Genre::Compte, c->figures.regles, c->figures.maitrisees, c->figures.part};
  } else if (auto a = std::get_if<maitrise::Appareil>(&m)) {
    s = ecrans::maitrise_appareil(a->figures);
  }
  return s;
}

}  // namespace

void entrer(EtatJournal& e, ContexteFenetre& fenetre, std::string) {
  e.entrees = charger_journal();
  double now = date_maintenant();
  e.tendances = core::rule_trends(e.entrees, now, 0, 5);
  e.maitrise = maitrise::Appareil{core::mastery_summary(e.entrees, now, 0)};
  if (fenetre.apercu) return;
  // The account's figure replaces the local one only once the service holds every day
  // (the entry starts the catch-up otherwise).
  e.recepteur = compte::entrer_journal_maitrise(fenetre.repeindre());
}

void dessiner(EtatJournal& e, ContexteFenetre& fenetre, const Cadre& c) {
  // The mastery fetch: polled once a frame; a value with figures switches to the account's.
  if (auto figures = compte::relever_maitrise(e.recepteur)) e.maitrise = maitrise::Compte{*figures};
  const auto semaine = core::week_groups(e.entrees, date_maintenant());
  // The button row sits at the bottom, as the other views' footers do.
  corps_defilant("##tableau", ImGui::GetFrameHeightWithSpacing(), [&] {
    ecrans::tableau_de_bord(c.palette, e.entrees, e.tendances, source_maitrise(e.maitrise), semaine);
  });
  switch (ecrans::boutons_journal(c.palette)) {
    case ecrans::ActionJournal::Reviser: fenetre.vue_demandee = static_cast<uint8_t>(Vue::reviser); break;
    case ecrans::ActionJournal::Reglages: fenetre.vue_demandee = static_cast<uint8_t>(Vue::reglages); break;
    case ecrans::ActionJournal::Fermer: fenetre.fermer = true; break;
    case ecrans::ActionJournal::Aucune: break;
  }
}

}  // namespace vartel::coquille::vues
