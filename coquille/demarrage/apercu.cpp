#include "demarrage/apercu.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

#include "donnees/reglages.h"
#include "fenetre/app_apercu.h"
#include "fenetre/lancement.h"
#include "vartel/plateforme/fenetre.h"

namespace vartel::coquille {

int executer_apercu(const std::string& dossier, std::ostream& sortie, std::ostream& erreurs) {
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);
  if (ec) {
    erreurs << dossier << " : " << ec.message() << "\n";
    return 1;
  }
  // The views read the user's settings; nothing they do may write them back.
  REGLAGES().sans_ecriture();
  auto bilan = std::make_shared<BilanApercu>();
  plateforme::OptionsFenetre options;
  options.nom_application = "vartel-apercu";
  options.titre = "Vartel aperçu";
  options.taille = {440, 360};
  auto lance = plateforme::executer_fenetre(options, [&](plateforme::CommandesFenetre& c)
                                                         -> std::unique_ptr<plateforme::ApplicationFenetre> {
    preparer_polices(c);
    return std::make_unique<AppApercu>(dossier, bilan, c, sortie, erreurs);
  });
  if (!lance.ok()) {
    erreurs << "fenêtre indisponible : " << lance.erreur() << "\n";
    return 1;
  }
  return conclure_apercu(bilan->lire(), etapes_apercu().size(), dossier, erreurs);
}

int conclure_apercu(const BilanApercu::Valeur& fin, std::size_t etapes, const std::string& dossier,
                    std::ostream& erreurs) {
  if (auto echec = std::get_if<std::string>(&fin)) {
    erreurs << *echec << "\n";
    return 1;
  }
  const uint32_t faites = std::get<uint32_t>(fin);
  if (faites != etapes) {
    erreurs << faites << " captures sur " << etapes << " : fenêtre fermée avant la fin\n";
    return 1;
  }
  erreurs << faites << " captures dans " << dossier << "\n";
  return 0;
}

}  // namespace vartel::coquille
