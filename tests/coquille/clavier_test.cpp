// The window driven by keyboard alone, through the App's frames in a headless GUI context:
// Tab and Shift+Tab through a view's buttons, choices and fields, Enter on the focused one,
// Escape still hiding the window, the scroll keys on the question history; and the
// question view's own "Copier", empty answer and input row.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string_view>

#include "vartel/essais/rendu_logiciel.h"
#include "cadres_app.h"
#include "donnees/donnees.h"
#include "donnees/journal_fichier.h"
#include "vartel/core/revision.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/essais/essais.h"
#include "vartel/maj/etat_maj.h"
#include "vartel/plateforme/fichiers.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;

class Clavier : public vartel::coquille::test::CadresApp {
 protected:
  Clavier() {
    services_app.ecran.copier = [this](std::string&, std::string_view texte) {
      copie = texte;
      return true;
    };
  }
  void SetUp() override {
    Cadres::SetUp();
    env.poser("VARTEL_ACCESS_CODE", "essai");  // past the sign-in gate
    dossier = *dossier_donnees_connu();
    fs::create_directories(dossier);
    fs::remove(dossier / "journal.json");
  }

  // One key, then the frame that reads it.
  void presser(const std::string& code, bool shift = false) {
    app->touche({code, false, false, shift, false, false});
    cadre();
  }

  // Three mistakes of this week, the newest first in the review.
  void ecrire_semaine() {
    std::vector<vartel::core::EntreePhrase> j;
    const double maintenant = date_maintenant();
    const char* mots[][3] = {{"allé", "allées", "Elles sont allé au marché."},
                             {"ces", "ses", "Il range ces affaires."},
                             {"a", "à", "Je vais a Paris."}};
    for (int i = 0; i < 3; ++i) {
      vartel::core::EntreePhrase e;
      e.entree.date = maintenant - 3600.0 * (3 - i);
      e.entree.language = "fr";
      e.entree.rule = "Règle " + std::to_string(i);
      e.entree.why = "Pourquoi.";
      e.entree.before = mots[i][0];
      e.entree.after = mots[i][1];
      e.phrase = mots[i][2];
      j.push_back(std::move(e));
    }
    ASSERT_TRUE(vartel::plateforme::remplacer_fichier(dossier / "journal.json", vartel::core::ecrire_journal(j)).ok());
  }

  // A view's scroll area, as the toolkit keeps it.
  static ImGuiWindow* zone(std::string_view id) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).find(id) != std::string_view::npos) return w;
    return nullptr;
  }
  static ImGuiWindow* historique() { return zone("##historique"); }

  void photographier(const std::string& nom, bool sombre) {
    const fs::path sortie(DOSSIER_IMAGES);
    fs::create_directories(sortie);
    vartel::essais::RenduLogiciel rendu;
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), (sortie / (nom + ".png")).string(),
                                 vartel::ecrans::palette(sombre).fond.vec4()));
  }

  vartel::essais::Environnement env;
  fs::path dossier;
  std::string copie;
};

// The whole review without the pointer: the first Tab reaches the header's account link,
// the next the first answer; Enter answers; the answered card's next Tab reaches
// "Suivante", which the answer buttons, now off, no longer stand before.
TEST_F(Clavier, LaRevisionSeFaitAuClavierSeul) {
  ecrire_semaine();
  for (bool sombre : {false, true}) {
    ImGui::GetIO().DisplaySize = ImVec2(520, 460);
    ouvrir(Vue::reviser, sombre);
    cadre();
    Revision& r = *app->ecran().si<Revision>();
    ASSERT_EQ(r.cartes.size(), 3u);
    presser("Tab");
    for (std::size_t carte = 0; carte < 3; ++carte) {
      ASSERT_EQ(r.index, carte);
      const auto options = vartel::core::quiz_options(r.cartes[carte].entree.before, r.cartes[carte].entree.after);
      presser("Tab");
      if (carte == 0) {
        cadre();  // the ring is drawn from the frame after the Tab
        photographier(std::string("reviser-clavier-") + (sombre ? "sombre" : "clair"), sombre);
      }
      presser("Enter");
      ASSERT_TRUE(r.reponse) << "carte " << carte;
      EXPECT_EQ(*r.reponse, options[0]);
      presser("Tab");
      presser("Enter");
    }
    EXPECT_EQ(r.repondues, 3u);
    EXPECT_FALSE(r.carte());
    // The end: Recommencer, Journal, Fermer; Shift+Tab goes back through them.
    presser("Tab");
    presser("Tab");
    presser("Tab");
    presser("Tab", true);
    presser("Enter");
    EXPECT_EQ(app->vue_courante(), Vue::journal);
  }
}

// The welcome by keyboard: its two terms links open by Enter; Enter on a focused item is
// that item's alone (the welcome's free Enter does not accept the terms); Escape keeps
// hiding the window while a button holds the focus.
TEST_F(Clavier, EchapCacheEtEntreeAppartientAuBoutonFocalise) {
  vartel::essais::DossierTemporaire depot;
  env.poser("VARTEL_ADRESSE_DEPOT", (depot.chemin() / "adresse").string());
  ouvrir(Vue::accueil);
  cadre();
  presser("Tab");  // "conditions d’utilisation"
  presser("Tab");  // "politique de confidentialité"
  cadre();
  photographier("accueil-lien-clair", false);
  presser("Enter");
  EXPECT_NE(vartel::essais::contenu(depot.chemin() / "adresse").find("/legal#confidentialite"), std::string::npos);
  presser("Tab");  // "Accepter"
  presser("Tab");  // the session-start box ("Commencer", off, has no place)
  presser("Enter");
  auto& accueil = *app->ecran().si<EtatAccueil>();
  EXPECT_FALSE(accueil.accepte);
  EXPECT_FALSE(accueil.demarrage_auto);  // ticked off by the keyboard
  presser("Tab", true);
  presser("Enter");
  EXPECT_TRUE(accueil.accepte);
  fenetre.journal.clear();
  presser("Escape");
  EXPECT_TRUE(fenetre.contient("cachee"));
}

// The question field holds the keyboard when the view opens: Tab goes on to "Envoyer" and
// Shift+Tab comes back to the field, where typing goes; Enter on "Envoyer" sends, as a
// click does.
TEST_F(Clavier, DuChampAEnvoyerEtRetour) {
  ImGui::GetIO().DisplaySize = ImVec2(460, 500);
  ouvrir(Vue::question);
  cadre();
  EtatQuestion& q = *app->ecran().si<EtatQuestion>();
  cadre();  // the field takes the keyboard the frame after it asked for it
  presser("Tab");
  presser("Tab", true);
  cadre();  // it asks for the keyboard once drawn, and has it at the frame after
  cadre();
  ImGui::GetIO().AddInputCharactersUTF8("bonjour");
  cadre();
  EXPECT_EQ(q.saisie, "bonjour");
  presser("Tab");
  ImGui::GetIO().AddInputCharactersUTF8("perdu");
  presser("Enter");
  EXPECT_TRUE(q.saisie.empty());
  ASSERT_FALSE(q.historique.empty());
  EXPECT_EQ(std::get<evenement::Texte>(q.historique.front()).texte, "bonjour");
}

// Home, End, PageUp and PageDown scroll the question history; once moved up it stays there
// instead of sticking to its bottom.
TEST_F(Clavier, LesTouchesDeDefilementDeplacentLHistorique) {
  ImGui::GetIO().DisplaySize = ImVec2(460, 500);
  ouvrir(Vue::question);
  EtatQuestion& q = *app->ecran().si<EtatQuestion>();
  for (int i = 0; i < 30; ++i) {
    q.historique.push_back(evenement::Texte{"Question " + std::to_string(i) + " ?"});
    q.historique.push_back(evenement::Reponse{"Réponse " + std::to_string(i) + "."});
  }
  for (int i = 0; i < 4; ++i) cadre();
  ImGuiWindow* h = historique();
  ASSERT_NE(h, nullptr);
  ASSERT_GT(h->ScrollMax.y, 400.0f);
  EXPECT_FLOAT_EQ(h->Scroll.y, h->ScrollMax.y);  // at its bottom, as the answers grow
  // The field holds the keyboard: Home is its cursor's, Ctrl+Home the history's.
  presser("Home");
  cadre();
  EXPECT_FLOAT_EQ(h->Scroll.y, h->ScrollMax.y);
  app->touche({"Home", true});
  cadre();
  cadre();
  EXPECT_FLOAT_EQ(h->Scroll.y, 0.0f);
  cadre();
  EXPECT_FLOAT_EQ(h->Scroll.y, 0.0f);
  presser("PageDown");
  cadre();
  const float page = h->Scroll.y;
  EXPECT_GT(page, 100.0f);
  EXPECT_LT(page, h->ScrollMax.y);
  presser("PageDown");
  cadre();
  EXPECT_NEAR(h->Scroll.y, std::min(2 * page, h->ScrollMax.y), 1.0f);
  presser("PageUp");
  cadre();
  EXPECT_NEAR(h->Scroll.y, page, 1.0f);
  app->touche({"End", true});
  cadre();
  cadre();
  EXPECT_FLOAT_EQ(h->Scroll.y, h->ScrollMax.y);
}

// An item Tab reaches below the settings' visible part is scrolled into view: Shift+Tab
// from nothing reaches "Fermer" under the body, then the body's last button.
TEST_F(Clavier, TabMontreCeQuIlAtteint) {
  ImGui::GetIO().DisplaySize = ImVec2(540, 640);
  ouvrir(Vue::reglages);
  cadre();
  cadre();
  ImGuiWindow* corps = zone("##corps_reglages");
  ASSERT_NE(corps, nullptr);
  ASSERT_GT(corps->ScrollMax.y, 0.0f);
  EXPECT_FLOAT_EQ(corps->Scroll.y, 0.0f);
  presser("Tab", true);
  presser("Tab", true);
  cadre();
  cadre();
  EXPECT_FLOAT_EQ(corps->Scroll.y, corps->ScrollMax.y);
  const auto* bouton = trouver("Rechercher les mises à jour");
  ASSERT_NE(bouton, nullptr);
  EXPECT_LE(bouton->y1, corps->InnerRect.Max.y);
  presser("Enter");
  EXPECT_EQ(app->fenetre().statut, "Recherche des mises à jour...");
  EXPECT_TRUE(vartel::maj::attendre_maj(std::chrono::seconds(0)));  // asked, and taken back
}

// Each whole answer has its "Copier", which copies the answer's text trimmed; the empty
// answer says so; the input row sits at the window's bottom edge.
TEST_F(Clavier, QuestionCopierReponseVideEtLigneEnBas) {
  for (bool sombre : {false, true}) {
    ImGui::GetIO().DisplaySize = ImVec2(460, 500);
    ouvrir(Vue::question, sombre);
    EtatQuestion& q = *app->ecran().si<EtatQuestion>();
    q.historique = {evenement::Texte{"Cent prend-il un s ?"}, evenement::Reponse{"  **Oui** : quatre-cents.\n"},
                    evenement::Texte{"Et vingt ?"}, evenement::Reponse{""}};
    auto [envoi, recepteur] = vartel::canal<Evenement>();
    q.recepteur.emplace(std::move(recepteur));
    envoi.envoyer(evenement::Fin{});
    cadre();
    cadre();
    EXPECT_EQ(q.erreur, "Le service n'a rendu aucun texte. Réessaie.");
    const auto* champ = trouver("##question");
    ASSERT_NE(champ, nullptr);
    EXPECT_GT(champ->y1, 500.0f - 12.0f - 8.0f);  // the panel's margin and one spacing at most
    EXPECT_LE(champ->y1, 500.0f - 12.0f);
    int copier = 0;
    for (const auto& n : notes_) copier += n.libelle == "Copier";
    EXPECT_EQ(copier, 1);  // the empty answer has none
    photographier(std::string("question-copier-") + (sombre ? "sombre" : "clair"), sombre);
    cliquer("Copier");
    EXPECT_EQ(copie, "**Oui** : quatre-cents.");
    EXPECT_EQ(app->fenetre().statut, "Copie.");
  }
}

}  // namespace
