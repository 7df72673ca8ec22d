/*
 * Runs the preview window once and turns its outcome into an exit code. executer_apercu prepares
 * the folder and settings, then blocks in the window while AppApercu works; conclure_apercu
 * afterwards judges the shared record, which holds either an error text or a count of captures.
 */
#include "demarrage/apercu.h"

#include <filesystem>
#include <memory>
#include <string>
#include <ostream>
#include <system_error>

#include "donnees/reglages.h"
#include "fenetre/app_apercu.h"
#include "fenetre/lancement.h"
#include "vartel/base/erreur_systeme.h"
#include "vartel/base/diagnostic.h"
#include "vartel/plateforme/fenetre.h"

namespace vartel::coquille {

int executer_apercu(const std::string& dossier, std::ostream& sortie) {
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);
  // A folder that already exists is no error, so a second run into it goes on.
  if (ec) {
    signaler(dossier, texte_erreur(ec));
    return 1;
  }
  // The views read the user's settings; nothing they do may write them back.
  REGLAGES().sans_ecriture();
  // Shared with the window's application, so the result can still be read here once that object is
  // gone.
  auto bilan = std::make_shared<BilanApercu>();
  plateforme::OptionsFenetre options;
  options.nom_application = "vartel-apercu";
  options.titre = "Vartel aperçu";
  options.taille = {440, 360};
  auto lance = plateforme::executer_fenetre(options, [&](plateforme::CommandesFenetre& c)
                                                         -> std::unique_ptr<plateforme::ApplicationFenetre> {
    preparer_polices(c);
    return std::make_unique<AppApercu>(dossier, bilan, c, sortie);
  });
  if (!lance.ok()) {
    signaler("fenêtre indisponible", lance.erreur());
    return 1;
  }
  return conclure_apercu(bilan->lire(), etapes_apercu().size(), dossier);
}

int conclure_apercu(const BilanApercu::Valeur& fin, std::size_t etapes, const std::string& dossier) {
  if (auto echec = std::get_if<std::string>(&fin)) {
    signaler(*echec);
    return 1;
  }
  const uint32_t faites = std::get<uint32_t>(fin);
  // A window closed early leaves the count short: 3 out of 10 returns 1.
  if (faites != etapes) {
    signaler(std::to_string(faites) + " captures sur " + std::to_string(etapes), "fenêtre fermée avant la fin");
    return 1;
  }
  signaler(std::to_string(faites) + " captures dans " + dossier);
  return 0;
}

}  // namespace vartel::coquille
