// The welcome view: the consent and sign-in steps of ecrans/ with what they reach outside
// (session, clipboard, browser, the desktop's session-start entry), then the tour.
#include <imgui.h>
#include <imgui_internal.h>

#include <system_error>

#include "donnees/donnees.h"
#include "fenetre/vues/commun.h"
#include "fenetre/vues/etapes.h"
#include "vartel/base/diagnostic.h"
#include "vartel/compte/connexion.h"
#include "vartel/compte/liens.h"
#include "vartel/compte/services.h"
#include "vartel/compte/session.h"
#include "vartel/core/transport.h"
#include "vartel/ecrans/polices.h"
#include "vartel/maj/chemins.h"
#include "vartel/maj/installation.h"
#include "vartel/plateforme/dossiers.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/plateforme/navigateur.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

// Hands over functions rather than values, so the screen reads the current state of the sign-in at
// each call instead of a copy taken when the frame began.
ecrans::ConnexionAccueil connexion_session() {
  ecrans::ConnexionAccueil c;
  c.connexion_en_cours = compte::connexion_en_cours;
  c.code_court = compte::code_court;
  c.adresse_connexion = compte::adresse_connexion;
  c.erreur_connexion = compte::erreur_connexion;
  c.email_connecte = [] { return compte::services().email_session(); };
  c.jeton_invitation = compte::jeton_invitation;
  c.commencer_connexion = [](ecrans::MethodeConnexion m, std::optional<std::string> invitation) {
    // Google is the one method tested for; any other value starts the e-mail sign-in.
    compte::commencer_connexion(m == ecrans::MethodeConnexion::Google ? compte::kMethodeGoogle : compte::kMethodeEmail,
                                invitation);
  };
  c.annuler_connexion = compte::annuler_connexion;
  c.lancer_connexion_par_code = [] { compte::lancer_connexion_par_code(std::nullopt); };
  return c;
}

// The session-start entry lives with the desktop's other entries of the program.
plateforme::EntreesBureau& bureau() {
  // Built at the first call and kept until the process ends, so callbacks may hold a reference to
  // the entries.
  static const auto entrees = plateforme::entrees_bureau_xdg(plateforme::dossiers_systeme());
  return *entrees;
}

// Sets or removes the session-start entry, the installer's failure as it is.
Resultat<void, maj::ErreurInstallation> regler_demarrage(
    plateforme::EntreesBureau& bureau, bool ouvrir,
    const std::function<Resultat<fs::path, maj::ErreurInstallation>()>& racine) {
  // Removal comes first because it needs no installation folder: the entry can be taken away even
  // when racine() would fail.
  if (!ouvrir) return maj::retirer_demarrage_auto(bureau);
  VARTEL_PRENDRE(const fs::path dossier, racine());
  return maj::inscrire_demarrage_auto(bureau, maj::chemin_lanceur(dossier));
}

// Built anew for each drawn frame. Several callbacks hold `fenetre` or `services` by reference, so
// the result must not outlive them.
ecrans::ServicesAccueil services_accueil(ContexteFenetre& fenetre, const ServicesEcran& services) {
  ecrans::ServicesAccueil s;
  s.connexion = connexion_session();
  s.dossier_donnees = [] { return dossier_donnees(); };
  // The installation folder is looked up when the callback runs, not here, so drawing a frame does
  // not search for it.
  brancher_fichiers_accueil(s, bureau(), [] { return maj::racine_installation(plateforme::dossiers_systeme()); });
  s.visite_a_faire = [&fenetre] { visite_a_faire(fenetre); };
  s.copier_texte = copieur(fenetre, services);
  s.ouvrir_adresse = [](const std::string& adresse) {
    // A browser that does not open is only reported to the diagnostics; the status line keeps its
    // text.
    if (auto r = plateforme::ouvrir_adresse(adresse); !r.ok())
      signaler("navigateur indisponible", r.erreur());
  };
  s.site = compte::racine_site();
  s.hote = compte::hote_site();
  return s;
}

}  // namespace

void brancher_fichiers_accueil(ecrans::ServicesAccueil& s, plateforme::EntreesBureau& bureau,
                               std::function<Resultat<fs::path, maj::ErreurInstallation>()> racine) {
  // `bureau` is held by reference and must outlive `s`, while `racine` is moved into the callback
  // and lives with it. The installer's typed error becomes plain text here, since the screen's
  // callback returns a Resultat<void>.
  s.regler_demarrage = [&bureau, racine = std::move(racine)](bool ouvrir) -> Resultat<void> {
    auto regle = regler_demarrage(bureau, ouvrir, racine);
    if (!regle.ok()) return echec(regle.erreur().texte());
    return {};
  };
  s.ecrire_marqueur = [](const fs::path& dossier) { return ecrire_marqueur(dossier, "accueil-fait"); };
}

namespace vues {

// Draws the current step, then the version line. The token is read before drawing and again after
// it, because the screen can change `accepte` and a sign-in can end in between; comparing the two
// steps catches either change within the same frame. For example, accepting the terms while
// drawing gives a different step at the end, and the active field is released.
void dessiner(EtatAccueil& etat, ContexteFenetre& fenetre, const Cadre& c) {
  const ecrans::Palette& palette = c.palette;
  const bool entree_libre = c.touches.entree_libre;
  const ServicesEcran& services = c.services;
  const bool jeton = compte::jeton_acces().has_value();
  const int etape = ecrans::etape_accueil(etat.accepte, jeton);
  const ecrans::CouleursAccueil couleurs{palette.texte.u32(), palette.surface.u32(), palette.accent.u32(),
                                         palette.accent_clair.u32()};
  // The screen receives the address of the status line, so what it reports there lands directly in
  // the window.
  const ecrans::EntreesAccueil entrees{jeton, entree_libre, &fenetre.statut};
  const ecrans::ServicesAccueil s = services_accueil(fenetre, services);
  // The 28 points are the height kept free under the scrolling body for the gap and the version
  // line drawn next.
  corps_defilant("##corps_accueil", 28.0f, [&] { ecrans::ecran_accueil(etat, couleurs, entrees, s); });
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::PushFont(ecrans::police(ecrans::Face::Reguliere, ecrans::kTaillePetite));
  ecrans::libelle("Vartel " + app_version(), palette.accent);
  ImGui::PopFont();
  // A step that changed under a focused field must not leave Enter to that field.
  if (ecrans::etape_accueil(etat.accepte, compte::jeton_acces().has_value()) != etape) ImGui::ClearActiveID();
}

}  // namespace vues

}  // namespace vartel::coquille
