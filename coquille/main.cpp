#include <cstdio>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "demarrage/apercu.h"
#include "demarrage/demarrage.h"
#include "demarrage/desinstallation.h"
#include "demarrage/ligne_commande.h"
#include "demarrage/lire_image.h"
#include "demarrage/panique.h"
#include "donnees/verdict_isa.h"
#include "fenetre/lancement.h"
#include "instance/instance.h"
#include "vartel/base/diagnostic.h"
#include "vartel/compte/liens.h"
#include "vartel/plateforme/attente_passive.h"
#include "vartel/plateforme/memoire.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace {

using namespace vartel::coquille;
using namespace vartel::compte;

int executer(const Commande& c, const std::vector<std::string>& arguments) {
  return std::visit(
      [&arguments](const auto& mode) -> int {
        using M = std::decay_t<decltype(mode)>;
        if constexpr (std::is_same_v<M, commande::Normale>) {
          auto& verrous = vartel::plateforme::verrous_systeme();
          vartel::coquille::OptionsDemarrage options{vartel::plateforme::dossiers_systeme(), verrous, nullptr,
                                                     vartel::coquille::executer_fenetre_principale, true, arguments};
          return demarrage_normal(mode.vue, std::move(options));
        } else if constexpr (std::is_same_v<M, commande::LireImage>) {
          return executer_lire_image(mode.png);
        } else if constexpr (std::is_same_v<M, commande::Apercu>) {
          return executer_apercu(mode.dossier, std::cout);
        } else if constexpr (std::is_same_v<M, commande::Desinstaller>) {
          return desinstaller_programme(vartel::plateforme::dossiers_systeme());
        } else if constexpr (std::is_same_v<M, commande::Lien>) {
          auto reconnu = [](std::string_view lien) {
            return lire_retour_connexion(lien).has_value() || lien_invitation(lien).has_value();
          };
          return deposer_lien(mode.url, reconnu, vartel::plateforme::dossiers_systeme());
        } else if constexpr (std::is_same_v<M, commande::GesteInconnu>) {
          vartel::signaler("geste inconnu", mode.nom);
          return 2;
        } else {
          ecrire_usage();
          return 2;
        }
      },
      c);
}

}  // namespace

int main(int argc, char** argv) {
  // The OCR's workers spin only briefly before they sleep: a busy machine slows a reading down
  // instead of stalling it.
  vartel::plateforme::attente_passive_ajoutee();
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto commande = lire_ligne_commande(args);
  // Reading one image, the program sets its heap itself and does not pay for a second start;
  // the windowed program keeps the whole heap on huge pages through glibc.
  if (!std::holds_alternative<vartel::coquille::commande::LireImage>(commande))
    vartel::plateforme::relancer_avec_pages_enormes(argv);
  // Before any mode: writing into a closed pipe must be an error, not a silent death.
  vartel::plateforme::ignorer_sigpipe();
  vartel::plateforme::regler_tas_programme();
  vartel::coquille::installer_crochet_panique();
  // The kernels' check is made once per machine and build, not by every reading's process.
  vartel::coquille::memoriser_verdict_isa(vartel::plateforme::dossiers_systeme());
  // Detached threads may still run: end without static destructors.
  vartel::plateforme::terminer_processus(executer(commande, args));
}
