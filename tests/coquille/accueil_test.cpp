// "Commencer" of the welcome screen with the application's own file work behind it: the
// session-start entry through the installer, the marker in a temporary data folder.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "fenetre/vues/etapes.h"
#include "vartel/essais/cadres.h"
#include "vartel/ecrans/accueil.h"
#include "vartel/essais/essais.h"
#include "vartel/maj/chemins.h"

namespace fs = std::filesystem;
using namespace vartel::ecrans;

namespace {

// Records what the screen asks of the desktop.
class BureauEnregistreur final : public vartel::plateforme::EntreesBureau {
 public:
  std::optional<fs::path> demarrage;
  // Makes both session-start calls fail with "refusé"; the menu and link entries still succeed.
  bool en_echec = false;
  std::vector<std::string> appels;
  vartel::Resultat<void> poser_entree_menu(const fs::path&, const fs::path&) override { return {}; }
  vartel::Resultat<void> poser_gestionnaire_liens(const fs::path&, const std::vector<std::string>&) override { return {}; }
  vartel::Resultat<void> poser_demarrage_auto(const fs::path& p) override {
    // Recorded before the failure check, so a refused attempt still shows in `appels` while
    // `demarrage` keeps its old value.
    appels.push_back("poser");
    if (en_echec) return vartel::echec(std::string("refusé"));
    demarrage = p;
    return {};
  }
  bool demarrage_auto_present() const override { return demarrage.has_value(); }
  vartel::Resultat<void> retirer_demarrage_auto() override {
    appels.push_back("retirer");
    if (en_echec) return vartel::echec(std::string("refusé"));
    demarrage.reset();
    return {};
  }
  vartel::Resultat<void> retirer_gestionnaire_liens() override { return {}; }
  vartel::Resultat<void> retirer_entree_menu() override { return {}; }
};

class Accueil : public vartel::essais::Cadres {
 protected:
  Accueil() { taille_ = ImVec2(520, 720); }
  void SetUp() override {
    Cadres::SetUp();
    // The lambdas read the fixture's fields at each call, so a test moves the sign-in along by
    // changing `en_cours_` and `code_` between two frames.
    services_.connexion.connexion_en_cours = [this] { return en_cours_; };
    services_.connexion.code_court = [this] { return code_; };
    services_.connexion.adresse_connexion = [] { return std::optional<std::string>("https://site/connexion"); };
    services_.connexion.email_connecte = [] { return std::optional<std::string>("ana@example.org"); };
    services_.dossier_donnees = [this]() -> vartel::Resultat<fs::path> { return dossier_.chemin() / "donnees"; };
    vartel::coquille::brancher_fichiers_accueil(
        services_, bureau_, [this]() -> vartel::Resultat<fs::path, vartel::maj::ErreurInstallation> {
          return dossier_.chemin() / "Vartel";
        });
    services_.visite_a_faire = [this] { ++visites_; };
    services_.site = "https://vartel.invalid";
    services_.hote = "vartel.invalid";
  }

  // Draws one frame. `entree` stands for Enter in that frame only, while `etat_` carries the step
  // reached over to the next frame.
  void image(bool entree = false) {
    cadre([&] {
      EntreesAccueil e{jeton_, entree, &statut_};
      ecran_accueil(etat_, {0xFF202020, 0xFFE0E0E0, 0xFFB06020, 0xFF2040D0}, e, services_);
    });
  }

  vartel::essais::DossierTemporaire dossier_;
  BureauEnregistreur bureau_;
  ServicesAccueil services_;
  EtatAccueil etat_;
  bool jeton_ = false, en_cours_ = false;
  std::optional<std::string> code_;
  int visites_ = 0;
  std::optional<std::string> statut_;
};

}  // namespace

TEST_F(Accueil, EtapesAuClavierJusquALaVisite) {
  image();
  EXPECT_FALSE(etat_.accepte);
  image(true);  // Enter on step 1 accepts
  EXPECT_TRUE(etat_.accepte);
  image(true);  // step 2 without a token: Enter does nothing
  EXPECT_FALSE(etat_.termine);
  // A sign-in under way with its short code on show: this frame only has to draw.
  en_cours_ = true, code_ = "ABCD-1234";
  image();
  en_cours_ = false, code_.reset(), jeton_ = true;
  image(true);  // with a token, Enter is "Commencer"
  EXPECT_TRUE(etat_.termine);
  EXPECT_EQ(visites_, 1);
  // The test never sets `demarrage_auto`, so this also shows that a new state asks for the
  // session-start entry.
  EXPECT_EQ(bureau_.demarrage, vartel::maj::chemin_lanceur(dossier_.chemin() / "Vartel"));
  EXPECT_EQ(vartel::essais::contenu(dossier_.chemin() / "donnees" / "accueil-fait"), "1\n");
  // The screen can still be drawn once `termine` is set.
  image();
}

TEST_F(Accueil, CommencerRegleLaSessionEtEcritLeMarqueur) {
  // Not accepted yet: even with a token, it stops at the message before reaching the desktop.
  commencer(etat_, true, services_);
  EXPECT_EQ(etat_.message, "Accepte, puis connecte ton compte.");
  EXPECT_TRUE(bureau_.appels.empty());

  // With `demarrage_auto` off the entry is removed instead of set, and here the removal is
  // refused. That does not block the rest: the marker is written and `termine` is set, but the
  // tour waits for a second press so the message stays up.
  etat_.accepte = true, etat_.demarrage_auto = false;
  bureau_.en_echec = true;
  commencer(etat_, true, services_);
  EXPECT_EQ(etat_.message, "Ouverture à la session non réglée : lecture ou ecriture impossible : refusé");
  EXPECT_TRUE(etat_.termine);
  EXPECT_EQ(visites_, 0);
  EXPECT_TRUE(fs::exists(dossier_.chemin() / "donnees" / "accueil-fait"));
  // The second press goes on without touching the desktop or the marker again.
  commencer(etat_, true, services_);
  EXPECT_EQ(bureau_.appels, std::vector<std::string>{"retirer"});
  EXPECT_EQ(visites_, 1);

  EtatAccueil autre;
  autre.accepte = true;
  services_.dossier_donnees = [this]() -> vartel::Resultat<fs::path> { return dossier_.chemin() / "fichier" / "d"; };
  // "fichier" is a regular file, so no folder "d" can be made under it and the marker cannot be
  // written. `en_echec` is still true, yet the message is the marker's, and `termine` stays false.
  std::ofstream(dossier_.chemin() / "fichier") << "x";
  commencer(autre, true, services_);
  EXPECT_FALSE(autre.termine);
  ASSERT_TRUE(autre.message);
  // rfind from position 0 matches a prefix only, which leaves the system's own error text after "
  // : " free.
  EXPECT_EQ(autre.message->rfind((dossier_.chemin() / "fichier" / "d" / "accueil-fait").string() + " : ", 0), 0u);
}
