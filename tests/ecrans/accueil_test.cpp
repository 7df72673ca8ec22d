/*
 * Drives the welcome screen with no application around it: its services are lambdas that answer
 * from the fixture's members and write down what was asked. A test sets those members, calls the
 * screen's functions or draws a frame, then reads the state and the records. The order pinned for
 * commencer is data folder, consent and account, session start, marker, then the tour or a
 * message. Drawing needs an ImGui context, which SetUp makes and TearDown destroys.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vartel/ecrans/accueil.h"
#include "vartel/essais/cadres.h"

namespace fs = std::filesystem;
using namespace vartel::ecrans;

namespace {

class Accueil : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion inside the helper just returns from the helper; this wrapper makes SetUp
    // stop too, before a test draws in a context that was not made.
    ASSERT_NO_FATAL_FAILURE(vartel::essais::creer_contexte_imgui(ImVec2(520, 720), false));
    services_.connexion.connexion_en_cours = [this] { return en_cours_; };
    services_.connexion.code_court = [this] { return code_; };
    services_.connexion.adresse_connexion = [] { return std::optional<std::string>("https://site/connexion"); };
    services_.connexion.erreur_connexion = [this] { return erreur_; };
    services_.connexion.email_connecte = [] { return std::optional<std::string>("ana@example.org"); };
    // The token is what follows the first "inv_": for a text ending in "#inv_42", the four
    // characters of the mark are skipped and "42" is left.
    services_.connexion.jeton_invitation = [](std::string_view t) -> std::optional<std::string> {
      const auto p = t.find("inv_");
      if (p == std::string_view::npos) return std::nullopt;
      return std::string(t.substr(p + 4));
    };
    services_.connexion.commencer_connexion = [this](MethodeConnexion m, std::optional<std::string> jeton) {
      commencees_.emplace_back(m, jeton);
    };
    services_.connexion.annuler_connexion = [this] { ++annulations_; };
    services_.dossier_donnees = []() -> vartel::Resultat<fs::path> { return fs::path("/donnees"); };
    // The request is noted before the failure is answered, so a refused call shows up in appels_
    // too. The return type is written out because "return {}" gives the compiler nothing to deduce
    // it from.
    services_.regler_demarrage = [this](bool ouvrir) -> vartel::Resultat<void> {
      appels_.push_back(ouvrir ? "poser" : "retirer");
      if (echec_demarrage_) return vartel::echec(*echec_demarrage_);
      return {};
    };
    services_.ecrire_marqueur = [this](const fs::path& dossier) -> vartel::Resultat<void> {
      appels_.push_back("marquer " + dossier.string());
      if (echec_marqueur_) return vartel::echec(*echec_marqueur_);
      return {};
    };
    services_.visite_a_faire = [this] { ++visites_; };
    services_.site = "https://vartel.invalid";
    services_.hote = "vartel.invalid";
  }
  void TearDown() override { ImGui::DestroyContext(); }

  void image(bool entree = false) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("accueil");
    EntreesAccueil e{jeton_, entree, &statut_};
    ecran_accueil(etat_, {0xFF202020, 0xFFE0E0E0, 0xFFB06020, 0xFF2040D0}, e, services_);
    ImGui::End();
    ImGui::Render();
  }

  ServicesAccueil services_;
  // What "Commencer" asked of its caller, in order, and the failures the caller answers.
  std::vector<std::string> appels_;
  // Empty means that the call succeeds; a text is the failure it answers.
  std::optional<std::string> echec_demarrage_, echec_marqueur_;
  EtatAccueil etat_;
  bool jeton_ = false, en_cours_ = false;
  std::optional<std::string> code_, erreur_;
  std::vector<std::pair<MethodeConnexion, std::optional<std::string>>> commencees_;
  int annulations_ = 0, visites_ = 0;
  std::optional<std::string> statut_;
};

}  // namespace

// The files themselves are the application's (tests/coquille): here, only what is asked when.
TEST_F(Accueil, CommencerDemandeDansLOrdreEtDitLesEchecs) {
  // No data folder is told before the missing consent, and nothing is asked.
  services_.dossier_donnees = [] { return vartel::Resultat<fs::path>(vartel::echec(std::string("dossier de données introuvable"))); };
  commencer(etat_, true, services_);
  EXPECT_EQ(etat_.message, "dossier de données introuvable");
  services_.dossier_donnees = [] { return vartel::Resultat<fs::path>(fs::path("/donnees")); };
  commencer(etat_, true, services_);
  EXPECT_EQ(etat_.message, "Accepte, puis connecte ton compte.");
  etat_.accepte = true;
  // Consent is given now but the account is missing: lacking either one gives the same message.
  commencer(etat_, false, services_);
  EXPECT_EQ(etat_.message, "Accepte, puis connecte ton compte.");
  EXPECT_TRUE(appels_.empty());

  // A marker that cannot be written stops "Commencer" with the caller's text, the session set.
  echec_marqueur_ = "/donnees/accueil-fait : refusé";
  commencer(etat_, true, services_);
  EXPECT_EQ(etat_.message, "/donnees/accueil-fait : refusé");
  EXPECT_FALSE(etat_.termine);
  EXPECT_EQ(appels_, (std::vector<std::string>{"poser", "marquer /donnees"}));
  echec_marqueur_.reset();

  // Success goes straight to the tour; a refused session start is told after the marker.
  for (const bool refuse : {false, true}) {
    EtatAccueil autre;
    // Turning demarrage_auto off does not skip the session call: it becomes a removal, and it
    // still comes before the marker.
    autre.accepte = true, autre.demarrage_auto = false;
    appels_.clear(), visites_ = 0;
    echec_demarrage_ = refuse ? std::optional<std::string>("refusé") : std::nullopt;
    commencer(autre, true, services_);
    EXPECT_EQ(appels_, (std::vector<std::string>{"retirer", "marquer /donnees"}));
    EXPECT_TRUE(autre.termine);
    EXPECT_EQ(autre.message, refuse ? std::optional<std::string>("Ouverture à la session non réglée : refusé") : std::nullopt);
    EXPECT_EQ(visites_, refuse ? 0 : 1);
  }

  // Without the desktop the marker is still written, and the failure told instead of the tour.
  EtatAccueil sans_bureau;
  sans_bureau.accepte = true;
  appels_.clear(), visites_ = 0;
  // An empty std::function throws when called, so commencer has to test it first.
  services_.regler_demarrage = nullptr;
  commencer(sans_bureau, true, services_);
  EXPECT_EQ(sans_bureau.message, "Ouverture à la session non réglée : bureau indisponible");
  EXPECT_TRUE(sans_bureau.termine);
  EXPECT_EQ(visites_, 0);
  // A second call on a finished state goes on to the tour and writes no second marker: appels_
  // still holds one entry.
  commencer(sans_bureau, true, services_);
  EXPECT_EQ(visites_, 1);
  EXPECT_EQ(appels_, std::vector<std::string>{"marquer /donnees"});
}

TEST_F(Accueil, MethodesInvitationEtRepetition) {
  EXPECT_EQ(reconnaitre_invitation("   ", services_.connexion), Invitation::Vide);
  EXPECT_EQ(reconnaitre_invitation("https://x/telecharger#inv_42", services_.connexion), Invitation::Reconnue);
  EXPECT_EQ(reconnaitre_invitation("bonjour", services_.connexion), Invitation::Inconnue);
  // The pasted text carries more than the token, yet the sign-in must receive just "42". Choosing
  // a method also clears an earlier cancellation.
  etat_.invitation = "vartel.invalid/telecharger#inv_42";
  etat_.annulee = true;
  choisir_methode(etat_, MethodeConnexion::Google, services_.connexion);
  EXPECT_FALSE(etat_.annulee);
  ASSERT_EQ(commencees_.size(), 1u);
  EXPECT_EQ(commencees_[0].first, MethodeConnexion::Google);
  EXPECT_EQ(commencees_[0].second, "42");
  EXPECT_EQ(texte_connecte(std::nullopt), "Compte connecté.");
  EXPECT_EQ(texte_connecte("a@b"), "Connecté : a@b.");
  // 40 % of 255 is 102, or 0x66, and the colour channels shrink by the same factor: 128 becomes
  // 51, or 0x33. On the way back, 51 × 255 / 102 is 127.5, rounded up to 128.
  EXPECT_EQ(couleur_estompee(0xFF808080), 0x66333333u);
  EXPECT_EQ(couleur_droite(0x66333333u), 0x66808080u);  // the same grey, at 40 %
  EXPECT_EQ(couleur_droite(0xFF2B567Du), 0xFF2B567Du);  // an opaque colour stays
  EXPECT_EQ(etape_accueil(false, true), 0);
  // Every state draws: a failed sign-in, then a pending one.
  etat_.accepte = true;
  erreur_ = "réseau coupé";
  // These frames check that drawing gets through, not what it shows. erreur_ stays set for the
  // second one, so a pending sign-in is drawn with an earlier error still present.
  image();
  en_cours_ = true;
  image();
}
