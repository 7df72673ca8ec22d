#include "vartel/maj/installation.h"

#include <cmath>

#include "vartel/base/diagnostic.h"
#include "vartel/base/png.h"
#include "vartel/base/transport.h"
#include "vartel/maj/chemins.h"
#include "vartel/maj/pointeur.h"
#include "vartel/maj/telechargement.h"
#include "vartel/maj/verification.h"
#include "vartel/plateforme/dossier_sur.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::maj {

namespace fs = std::filesystem;
using G = ErreurInstallation::Genre;

namespace {

constexpr std::size_t kPlafondExecutable = std::size_t{1} << 30;

ErreurInstallation io(std::string texte) { return erreur_installation(G::Io, std::move(texte)); }

// Step 2: where the launcher comes from. A copy already running from "versions" installs
// nothing new; any other copy is installed as the program's own version first.
Resultat<fs::path, ErreurInstallation> source_du_lanceur(const fs::path& racine, const fs::path& executable) {
  if (lance_depuis_versions(racine, executable)) {
    auto p = lire_pointeur(racine);
    if (!p.ok()) return echec(depuis_maj(p.erreur()));
    if (!*p) return echec(erreur_installation(G::AucunPointeur));
    // The launcher is copied from our own version folder, never from where a link leads.
    if (auto dossier = plateforme::ouvrir_dossier_sous(racine, fs::path("versions") / (*p)->courante, false);
        !dossier.ok())
      return echec(io(dossier.erreur().detail));
    return dossier_version(racine, (*p)->courante) / kNomLanceur;
  }
  if (executable.filename().empty()) return echec(erreur_installation(G::ChampInvalide, "binaire de l'installation"));
  const std::string version = app_version();
  auto installe = installer_version_fichier(racine, version, executable);
  if (!installe.ok()) return echec(depuis_maj(installe.erreur()));
  return dossier_version(racine, version) / kNomLanceur;
}

// The launcher is replaced by a rename, never rewritten in place: a running launcher keeps
// its old file. It is written into the root as opened, never through a link. Where it can,
// it is a second name of the versioned copy, so one copy's bytes are on disk; the same
// bytes already there are left alone.
Resultat<void, ErreurInstallation> poser_lanceur(const fs::path& source, const fs::path& lanceur,
                                                 const plateforme::DossierSur& racine) {
  if (chemin_absolu(source) == chemin_absolu(lanceur)) return {};
  const fs::path cible = racine.chemin() / lanceur.filename();
  if (plateforme::meme_fichier(source, cible)) return {};
  // Only a regular file is linked or copied, never a link found at the source.
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(source, ec))) return echec(io("pas un fichier ordinaire : " + source.string()));
  if (memes_fichiers(cible, source)) return {};
  if (plateforme::remplacer_par_lien_dur(source, cible).ok()) return {};
  auto octets = plateforme::lire_fichier_regulier(source, kPlafondExecutable);
  if (!octets.ok()) return echec(io(octets.erreur().detail));
  if (auto ecrit = plateforme::remplacer_fichier_exclusif(cible, *octets, 0700); !ecrit.ok()) return echec(io(ecrit.erreur()));
  return {};
}

void retirer_dans_rapport(const fs::path& chemin, RapportDesinstallation& rapport) {
  if (!plateforme::existe_sans_suivre(chemin)) return;
  if (auto ok = plateforme::retirer_sans_suivre(chemin); ok.ok()) rapport.retires.push_back(chemin);
  else rapport.echecs.emplace_back(chemin.string(), ok.erreur());
}

// The dead writers' temporaries of one folder under the root, reached without a link.
void balayer(const fs::path& racine, const fs::path& relatif) {
  auto dossier = plateforme::ouvrir_dossier_sous(racine, relatif, false);
  // "." names the open folder itself, which the sweep opens without following a link.
  if (dossier.ok()) plateforme::supprimer_temporaires_abandonnes(dossier->chemin() / ".");
}

// The lock files of the root go with it, but only while no one else holds them: a process
// inside a pointer update or a check keeps its lock and the file stays.
void retirer_verrou(const fs::path& racine, std::string_view nom) {
  auto dossier = plateforme::ouvrir_dossier_sous(racine, {}, false);
  if (!dossier.ok()) return;
  const fs::path fichier = dossier->chemin() / nom;
  if (!plateforme::existe_sans_suivre(fichier)) return;
  auto issue = plateforme::verrous_systeme().essayer(fichier);
  if (issue.genre != plateforme::IssueVerrou::Genre::Tenu) return;
  // Removed while held: a process that was waiting for it finds it gone and locks afresh.
  (void)dossier->retirer(std::string(nom));
}

}  // namespace

void balayer_temporaires(const fs::path& racine) {
  balayer(racine, {});
  balayer(racine, "donnees");
  balayer(racine, "telechargements");
  auto versions = plateforme::ouvrir_dossier_sous(racine, "versions", false);
  if (!versions.ok()) return;
  std::vector<std::string> noms;
  std::error_code ec;
  for (fs::directory_iterator it(versions->chemin(), ec), fin; !ec && it != fin; it.increment(ec))
    noms.push_back(it->path().filename().string());
  balayer(racine, "versions");
  for (const auto& nom : noms) balayer(racine, fs::path("versions") / nom);
}

std::vector<std::uint8_t> pixels_icone() {
  std::vector<std::uint8_t> px(256 * 256 * 4);
  std::size_t i = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const float dy = (static_cast<float>(y) + 0.5f) + -128.0f;
      const float dx = (static_cast<float>(x) + 0.5f) + -128.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      float a = (117.76f - d) * 255.0f;
      a = std::clamp(a, 0.0f, 255.0f);
      px[i++] = 0x7D, px[i++] = 0xAF, px[i++] = 0xDE;
      px[i++] = static_cast<std::uint8_t>(a);
    }
  }
  return px;
}

Resultat<std::string> png_icone() { return encoder_png(ImageRgba{pixels_icone(), 256, 256}); }

Resultat<void, ErreurInstallation> inscrire_demarrage_auto(plateforme::EntreesBureau& bureau, const fs::path& programme) {
  if (auto ok = bureau.poser_demarrage_auto(programme); !ok.ok()) return echec(io(ok.erreur()));
  return {};
}

Resultat<void, ErreurInstallation> retirer_demarrage_auto(plateforme::EntreesBureau& bureau) {
  if (auto ok = bureau.retirer_demarrage_auto(); !ok.ok()) return echec(io(ok.erreur()));
  return {};
}

Resultat<void, ErreurInstallation> installer(const fs::path& racine, const fs::path& executable,
                                             plateforme::EntreesBureau& bureau) {
  VARTEL_PRENDRE(const fs::path source, source_du_lanceur(racine, executable));
  const fs::path lanceur = chemin_lanceur(racine);
  auto ouverte = plateforme::ouvrir_dossier_sous(racine, {}, true);
  if (!ouverte.ok()) return echec(io(ouverte.erreur().detail));
  VARTEL_PROPAGER(poser_lanceur(source, lanceur, *ouverte));

  // The icon, the link handler and the session start never stop an installation.
  if (auto png = png_icone(); png.ok()) {
    const fs::path icone = ouverte->chemin() / chemin_icone(racine).filename();
    if (!memes_octets(icone, *png)) (void)plateforme::remplacer_fichier_exclusif(icone, *png, 0644);
  }
  // The menu entry carries the uninstall action: without it the program could not be
  // removed from the desktop, so it is required.
  if (auto ok = bureau.poser_entree_menu(lanceur, chemin_icone(racine)); !ok.ok())
    return echec(erreur_installation(G::CommandeEchouee, ok.erreur()));
  (void)bureau.poser_gestionnaire_liens(lanceur, {"--lien"});
  (void)inscrire_demarrage_auto(bureau, lanceur);
  return {};
}

RapportDesinstallation retirer_installation(const fs::path& racine, bool effacer, const ContexteDesinstallation& contexte) {
  if (contexte.bureau) {
    if (contexte.bureau->demarrage_auto_present()) (void)contexte.bureau->retirer_demarrage_auto();
    (void)contexte.bureau->retirer_gestionnaire_liens();
    (void)contexte.bureau->retirer_entree_menu();
  }
  RapportDesinstallation rapport;
  std::vector<fs::path> cibles = {racine / "versions", racine / kNomPointeur, chemin_lanceur(racine), chemin_icone(racine)};
  if (effacer) {
    cibles.push_back(racine / "donnees");
    if (contexte.dossier_donnees) cibles.push_back(*contexte.dossier_donnees);
  }
  for (const auto& c : cibles) retirer_dans_rapport(c, rapport);
  for (const auto nom : {kNomVerrouPointeur, kNomVerrouVerification}) retirer_verrou(racine, nom);
  std::error_code ec;
  if (effacer && contexte.effacer_coffre) {
    if (auto ok = contexte.effacer_coffre(); !ok.ok()) rapport.echecs.emplace_back("coffre de la session", ok.erreur());
  }
  fs::remove(racine, ec);  // only when empty
  return rapport;
}

int desinstaller(const plateforme::Dossiers& dossiers,
                 const std::function<void(std::shared_ptr<ReponseDesinstallation>)>& poser_question,
                 const ContexteDesinstallation& contexte, std::ostream& sortie) {
  auto racine = racine_installation(dossiers);
  if (!racine.ok()) {
    signaler("desinstallation impossible", racine.erreur().texte());
    return 1;
  }
  auto reponse = std::make_shared<ReponseDesinstallation>();
  if (poser_question) {
    try {
      poser_question(reponse);
    } catch (...) {
    }
  }
  bool effacer = false;
  {
    std::lock_guard garde(reponse->verrou);
    effacer = reponse->effacer.value_or(false);
  }
  if (contexte.arreter_instance) contexte.arreter_instance();
  const auto rapport = retirer_installation(*racine, effacer, contexte);
  sortie << rapport.retires.size() << " éléments retirés\n";
  for (const auto& [quoi, texte] : rapport.echecs) signaler("non retire", quoi + " (" + texte + ")");
  sortie << "desinstallation terminee\n";
  sortie.flush();
  return 0;
}

}  // namespace vartel::maj
