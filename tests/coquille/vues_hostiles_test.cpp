// Every view through the App's frames in a headless GUI context, fed what a hostile or broken
// service can send: a fragment left by a broken stream, a 2 MB answer, a 50 KB error, an
// answer without text. The process must survive each, a failed answer must never be pasted,
// and the pictures of each view (light and dark, with the characters of French text and an
// emoji) are left in the captures folder to look at.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>

#include "cadres_app.h"
#include "donnees/journal_fichier.h"
#include "fenetre/ecran.h"
#include "fenetre/vues/commun.h"
#include "vartel/essais/rendu_logiciel.h"
#include "vues/vues.h"
#include "vartel/compte/session.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/theme.h"
#include "vartel/essais/essais.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;

constexpr const char* kSpecimen = "Prix : 12 € « entre guillemets » l’œuvre, Œdipe, Ç É À ✔ ✖ → 😀";

std::string longue(std::size_t octets, std::string_view motif) {
  std::string t;
  while (t.size() < octets) t += motif;
  return t;
}

class VuesHostiles : public vartel::coquille::test::CadresApp {
 protected:
  VuesHostiles() {
    taille_ = ImVec2(480, 560);
    services_app.ecran.remplacer = [this](const std::optional<FenetreCapturee>&, std::string_view texte) {
      collages.emplace_back(texte);
      return std::string("Remplacé.");
    };
    services_app.ecran.copier = [](std::string&, std::string_view) { return true; };
  }
  void SetUp() override {
    Cadres::SetUp();
    // The window runner's renderer takes meshes past 64K vertices; so does the picture here.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    env.poser("VARTEL_ACCESS_CODE", "jeton-essai");
  }
  void photographier(const std::string& nom, bool sombre) {
    const fs::path dossier = fs::path(DOSSIER_IMAGES);
    fs::create_directories(dossier);
    vartel::essais::RenduLogiciel rendu;
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(),
                                 (dossier / (nom + (sombre ? "-sombre" : "-clair") + ".png")).string(),
                                 vartel::ecrans::palette(sombre).fond.vec4()));
  }

  vartel::essais::Environnement env;
  std::vector<std::string> collages;
};

// Fills the view on screen with `resultat` and `erreur`, as a finished request leaves it.
void remplir(EtatEcran& ecran, const std::string& texte, const std::string& resultat,
             const std::optional<std::string>& erreur) {
  if (auto e = ecran.si<EtatCorriger>()) {
    e->en_cours = true, e->texte_soumis = texte, e->resultat = resultat, e->erreur = erreur;
    e->changements = {{"a", "à", "Homophones a / à", "À : on ne peut pas dire « avait ».", false}};
  } else if (auto e = ecran.si<EtatTraduire>()) {
    e->texte = texte, e->resultat = resultat, e->erreur = erreur, e->depuis_capture = true, e->en_cours = true;
  } else if (auto e = ecran.si<EtatReformuler>()) {
    e->texte = texte, e->resultat = resultat, e->erreur = erreur, e->depuis_capture = true, e->en_cours = true;
  } else if (auto e = ecran.si<EtatImage>()) {
    e->texte_lu = texte, e->resultat = resultat, e->erreur = erreur;
  } else if (auto e = ecran.si<EtatQuestion>()) {
    e->historique = {evenement::Texte{texte}, evenement::Reponse{resultat}};
    e->erreur = erreur;
  }
}

constexpr Vue kGestes[] = {Vue::corriger, Vue::traduire, Vue::reformuler, Vue::image, Vue::question};

// A stream broken after "I ate an": the fragment shows with the error, and neither the button
// nor the validate key pastes it; a complete answer is pasted.
TEST_F(VuesHostiles, RemplacerSeulementUneReponseCompleteEtReussie) {
  for (Vue vue : {Vue::corriger, Vue::traduire, Vue::reformuler}) {
    ouvrir(vue);
    collages.clear();
    remplir(app->ecran(), "J'ai mangé une pomme ce matin.", "I ate an", "Mistral injoignable — connexion coupée");
    ContexteFenetre& f = app->fenetre();
    const vartel::ecrans::Palette p = vartel::ecrans::palette(false);
    TouchesCadre valider;
    valider.valider = true;
    ServicesEcran s;
    s.remplacer = [this](const std::optional<FenetreCapturee>&, std::string_view t) {
      collages.emplace_back(t);
      return std::string("Remplacé.");
    };
    auto dessiner = [&](const TouchesCadre& t) { Cadres::cadre([&] { dessiner_ecran(app->ecran(), f, p, t, s); }); };
    dessiner(valider);
    dessiner(valider);
    EXPECT_TRUE(collages.empty()) << nom_vue(vue);
    const auto* bouton = trouver("Remplacer");
    if (vue == Vue::corriger) ASSERT_NE(bouton, nullptr);
    if (bouton) {  // corriger keeps it in the row, inert
      cliquer_en(ImVec2((bouton->x0 + bouton->x1) / 2, (bouton->y0 + bouton->y1) / 2), [&] { dessiner({}); });
      EXPECT_TRUE(collages.empty()) << nom_vue(vue);
    }
    remplir(app->ecran(), "J'ai mangé une pomme ce matin.", "I ate an apple this morning.", std::nullopt);
    dessiner(valider);
    ASSERT_EQ(collages.size(), 1u) << nom_vue(vue);
    EXPECT_EQ(collages[0], "I ate an apple this morning.");
  }
}

// A 2 MB answer and a 50 KB error in every view that can show one: the frames go on.
TEST_F(VuesHostiles, DeuxMegaoctetsEtCinquanteKilooctetsNArretentAucuneVue) {
  const std::string enorme = longue(2 << 20, "Une réponse très longue, « sans fin » : ");
  const std::string sans_espace = longue(50 << 10, "x");
  for (Vue vue : kGestes) {
    ouvrir(vue);
    remplir(app->ecran(), "Texte source.", enorme, sans_espace);
    for (int i = 0; i < 3; ++i) cadre();
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0) << nom_vue(vue);
  }
  // The sign-in gate and the account screens show the session's error line.
  env.poser("VARTEL_ACCESS_CODE", std::nullopt);
  vartel::compte::verrou_session().etat.erreur = sans_espace;
  for (Vue vue : {Vue::corriger, Vue::compte, Vue::accueil}) {
    ouvrir(vue);
    for (int i = 0; i < 3; ++i) cadre();
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0) << nom_vue(vue);
  }
  vartel::compte::verrou_session().etat = {};
}

// What the frames store of a service's failure is capped, whatever came in.
TEST_F(VuesHostiles, LErreurDuServiceEstBorneeAvantDEtreGardee) {
  std::string resultat;
  std::optional<std::string> erreur;
  vues::appliquer_texte(resultat, erreur, evenement::Erreur{longue(50 << 10, "é")});
  ASSERT_TRUE(erreur);
  std::string attendue;
  for (int i = 0; i < 300; ++i) attendue += "é";
  EXPECT_EQ(*erreur, attendue + "…");
  EXPECT_TRUE(erreur->ends_with("…"));
  EXPECT_LT(erreur->size(), 700u);
  EXPECT_EQ(vartel::core::borne_texte("court"), "court");
}

// Only "[DONE]": no blank screen; the correction comes back to its input, editable, with
// an error; translate says it under its empty result.
TEST_F(VuesHostiles, ReponseSansTexteDonneUneErreur) {
  for (Vue vue : {Vue::corriger, Vue::traduire}) {
    ouvrir(vue);
    auto [envoi, recepteur] = vartel::canal<Evenement>();
    if (auto e = app->ecran().si<EtatCorriger>()) {
      e->en_cours = true, e->texte_soumis = "Je vais a Paris.", e->recepteur.emplace(std::move(recepteur));
    } else if (auto e = app->ecran().si<EtatTraduire>()) {
      e->texte = "Je vais à Paris.", e->en_cours = true, e->recepteur.emplace(std::move(recepteur));
    }
    envoi.envoyer(evenement::Fin{});
    cadre();
    cadre();
    ASSERT_TRUE(vue == Vue::corriger ? app->ecran().si<EtatCorriger>() != nullptr
                                     : app->ecran().si<EtatTraduire>() != nullptr)
        << nom_vue(vue);
    if (auto e = app->ecran().si<EtatCorriger>()) {
      EXPECT_FALSE(e->en_cours);
      EXPECT_EQ(e->texte, "Je vais a Paris.");
      EXPECT_TRUE(e->erreur);
      EXPECT_NE(trouver("##saisie_corriger"), nullptr);  // the input, editable
    } else if (auto e = app->ecran().si<EtatTraduire>()) {
      EXPECT_TRUE(e->erreur);
    }
  }
}

// Pictures of every gesture view, light and dark, holding French text, symbols and an emoji.
TEST_F(VuesHostiles, PhotographiesDesVuesDeGeste) {
  for (bool sombre : {false, true}) {
    for (Vue vue : kGestes) {
      ouvrir(vue, sombre);
      remplir(app->ecran(), kSpecimen, std::string(kSpecimen) + "\n\n- **Règle** : l’accord → « toujours »",
              "Erreur du service : « réessaie » !");
      cadre();
      cadre();
      photographier(std::string("specimen-") + std::string(nom_vue(vue)), sombre);
    }
  }
}

// The dashboard with a rule name too long for one row, the review with its answer chosen,
// and a hovered button, light and dark.
TEST_F(VuesHostiles, PhotographiesDuJournalDeLaRevueEtDuSurvol) {
  using vartel::core::JournalEntry;
  const double maintenant = date_maintenant();
  const std::vector<JournalEntry> entrees = {
      {maintenant - 7200, "fr", "Accord du participe passé avec le verbe principal au passé composé",
       "Avec être, le participe s’accorde avec le sujet.", "allé", "allées"},
      {maintenant - 3600, "fr", "Homophones a / à", "À : on ne peut pas dire « avait ».", "a", "à"},
  };
  for (bool sombre : {false, true}) {
    ouvrir(Vue::journal, sombre);
    cadre();
    auto& journal = *app->ecran().si<EtatJournal>();
    journal.entrees = entrees;
    journal.maitrise = maitrise::Appareil{vartel::core::MasterySummary{12, 5, 5.0 / 12.0}};
    cadre();
    cadre();
    photographier("journal-entrees", sombre);

    ouvrir(Vue::reviser, sombre);
    cadre();
    Revision revue;
    revue.charger_cartes({{entrees[1], "Je vais a Paris demain."}});
    revue.reponse = "à";
    app->ecran() = EtatEcran{std::move(revue)};
    cadre();
    cadre();
    photographier("reviser-choisie", sombre);

    ouvrir(Vue::traduire, sombre);
    remplir(app->ecran(), "J'ai mangé une pomme.", "I ate an apple.", std::nullopt);
    cadre();
    const auto* copier = trouver("Copier");
    ASSERT_NE(copier, nullptr);
    ImGui::GetIO().MousePos = ImVec2((copier->x0 + copier->x1) / 2, (copier->y0 + copier->y1) / 2);
    cadre();
    cadre();
    photographier("traduire-survol", sombre);
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
  }
}

// No browser opened: the welcome and account screens show the address, its copy button and
// the short code, with the error (the gate's own picture is in the screens' tests).
TEST_F(VuesHostiles, PhotographiesSansNavigateur) {
  env.poser("VARTEL_ACCESS_CODE", std::nullopt);
  for (bool sombre : {false, true}) {
    for (Vue vue : {Vue::accueil, Vue::compte}) {
      {
        auto s = vartel::compte::verrou_session();
        s.etat = {};
        s.etat.verificateur = std::string(43, 'v');
        s.etat.adresse = "https://vartel.invalid/auth/start?challenge=" + std::string(43, 'c') + "&redirect=vartel%3A%2F%2Fauth";
        s.etat.erreur = "Navigateur non ouvert : xdg-open a échoué (code 3)";
      }
      ImGui::GetIO().DisplaySize = ImVec2(580, 560);
      ouvrir(vue, sombre);
      if (auto a = app->ecran().si<EtatAccueil>()) a->accepte = true;
      cadre();
      cadre();
      if (vue == Vue::accueil) {  // the account screen notes its widgets apart
        EXPECT_NE(trouver("Copier l’adresse"), nullptr);
        EXPECT_NE(trouver("Se connecter par code"), nullptr);
      }
      photographier(std::string(nom_vue(vue)) + "-sans-navigateur", sombre);
    }
  }
  vartel::compte::verrou_session().etat = {};
}

}  // namespace
