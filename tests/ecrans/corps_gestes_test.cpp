// The gesture bodies: their decisions as tables, and their widgets driven in a headless
// frame through the widget recorder (press and release frames, as a mouse would).
#include "vartel/ecrans/corps_gestes.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vartel/base/png.h"
#include "vartel/ecrans/polices.h"
#include "vartel/essais/cadres.h"
#include "vartel/essais/rendu_logiciel.h"

namespace {

using namespace vartel::ecrans;
using vartel::essais::Cadres;
using vartel::core::ConjugationTable;
using vartel::core::HistoryRole;
using vartel::core::Lang;
using vartel::core::Tone;
using vartel::core::Channel;

TEST(CorpsGestes, TablesDeChoixDansLOrdre) {
  std::vector<std::string> cibles, tons, canaux;
  for (auto& c : choix_cibles()) cibles.emplace_back(c.libelle);
  for (auto& c : choix_tons()) tons.emplace_back(c.libelle);
  for (auto& c : choix_canaux()) canaux.emplace_back(c.libelle);
  EXPECT_EQ(cibles, (std::vector<std::string>{"Français", "English", "Espagnol", "Allemand", "Italien", "Portugais"}));
  EXPECT_EQ(tons, (std::vector<std::string>{"Plus court", "Plus direct", "Mail", "Slack", "Formel", "Décontracté"}));
  EXPECT_EQ(canaux, (std::vector<std::string>{"WhatsApp", "Slack", "Mail", "Libre"}));
  EXPECT_EQ(choix_cibles()[2].valeur, Lang::Es);
  EXPECT_EQ(choix_tons()[5].valeur, Tone::Decontracte);
}

TEST(CorpsGestes, EffetDUnChoix) {
  struct Cas {
    bool deja_choisi, en_cours, relancer_deja;
    bool change, relancer;
  };
  const std::vector<Cas> cas = {
      {false, false, false, true, false},  // before any request: only the choice
      {false, true, false, true, true},    // after one: it runs again
      {true, true, false, false, false},   // the chosen one again: nothing
      {false, false, true, true, true},    // a start raised by the start key stays raised
      {true, false, true, false, true},
  };
  for (const auto& c : cas) {
    EffetChoix e = effet_choix(c.deja_choisi, c.en_cours, c.relancer_deja);
    EXPECT_EQ(e.change, c.change);
    EXPECT_EQ(e.relancer, c.relancer);
  }
}

TEST(CorpsGestes, PiedsEtRemplacer) {
  EXPECT_FALSE(resultat_complet("", false));
  EXPECT_FALSE(resultat_complet("Hola", true));  // still streaming
  EXPECT_TRUE(resultat_complet("Hola", false));
  EXPECT_FALSE(offre_pied_traduire(true, false, false).remplacer);  // opened without a captured text
  EXPECT_TRUE(offre_pied_traduire(true, false, false).copier);
  EXPECT_TRUE(offre_pied_traduire(true, false, true).remplacer);
  EXPECT_FALSE(offre_pied_traduire(false, false, true).copier);
  // A stream that broke: its fragment may be copied, never pasted over the selection.
  EXPECT_FALSE(offre_pied_traduire(true, true, true).remplacer);
  EXPECT_TRUE(offre_pied_traduire(true, true, true).copier);
  // Corriger: only an ended, successful, non-empty result is pasted back.
  EXPECT_TRUE(remplacer_corriger_permis("Bonjour.", false, false));
  EXPECT_FALSE(remplacer_corriger_permis("Bonj", true, false));
  EXPECT_FALSE(remplacer_corriger_permis("Bonjour.", false, true));
  EXPECT_FALSE(remplacer_corriger_permis("", false, false));
}

TEST(CorpsGestes, CeQueMontreLeResultatDeCorriger) {
  struct Cas {
    std::string resultat;
    bool en_cours, erreur, sans_changement;
    bool en_cours_texte, resultat_montre, aucune_faute;
  };
  const std::vector<Cas> cas = {
      {"", true, false, true, true, false, false},                // waiting for the first piece
      {"Le chat", true, false, true, false, true, false},         // streaming
      {"Le chat dort.", false, false, true, false, true, true},   // nothing found
      {"Le chat dort.", false, false, false, false, true, false}, // explanations below
      {"", false, true, true, false, false, false},               // ended with an error
      {"", false, false, true, false, false, false},              // ended without text: never both lines
      {"Le ch", false, true, true, false, true, false},
  };
  for (const auto& c : cas) {
    AffichageCorriger a = affichage_corriger(c.resultat, c.en_cours, c.erreur, c.sans_changement);
    EXPECT_EQ(a.en_cours_texte, c.en_cours_texte) << c.resultat << c.en_cours << c.erreur;
    EXPECT_EQ(a.resultat, c.resultat_montre) << c.resultat;
    EXPECT_EQ(a.aucune_faute, c.aucune_faute) << c.resultat << c.en_cours << c.erreur;
  }
}

TEST(CorpsGestes, QuestionsEnvoyeesEtHistorique) {
  EXPECT_EQ(question_a_envoyer("  \t ", false), std::nullopt);
  EXPECT_EQ(question_a_envoyer("  accord ? ", true), std::nullopt);  // an answer is still expected
  EXPECT_EQ(question_a_envoyer("  accord ? ", false), std::optional<std::string>("accord ?"));

  ConjugationTable table{"prendre", {}};
  std::vector<ElementQuestion> h = {
      {ElementQuestion::Genre::Question, "conjugue prendre", nullptr},
      {ElementQuestion::Genre::Conjugaison, "", &table},
      {ElementQuestion::Genre::Question, "et au passé ?", nullptr},
      {ElementQuestion::Genre::Reponse, "", nullptr},  // an empty answer is skipped
      {ElementQuestion::Genre::Autre, "", nullptr},
      {ElementQuestion::Genre::Reponse, "Il a pris.", nullptr},
  };
  std::vector<vartel::core::HistoryItem> attendu = {
      {"conjugue prendre", HistoryRole::User},
      {"(Tableau de conjugaison de prendre affiché.)", HistoryRole::Assistant},
      {"et au passé ?", HistoryRole::User},
      {"Il a pris.", HistoryRole::Assistant},
  };
  EXPECT_EQ(historique_envoye(h), attendu);

  EXPECT_EQ(attente_reponse("", true), "...");
  EXPECT_EQ(attente_reponse("", false), "");  // a failed question does not wait for ever
  EXPECT_EQ(attente_reponse("Oui.", true), "Oui.");

  ConjugationTable cinq{"aller", {{"présent", {}}, {"futur", {}}, {"imparfait", {}}, {"passé", {}}, {"subjonctif", {}}}};
  EXPECT_EQ(rangees_conjugaison(cinq), 3u);
  EXPECT_EQ(rangees_conjugaison(table), 0u);
}

TEST_F(Cadres, ChoisirUneCibleEnregistreEtNeRelanceQuApresUneTraduction) {
  const Palette p = palette(false);
  std::string texte = "Bonjour";
  std::optional<Lang> cible = Lang::En;
  std::vector<Lang> enregistrees;
  for (bool en_cours : {false, true}) {
    bool relancer_vu = false;
    auto corps = [&] {
      bool relancer = false;
      corps_traduire(p, texte, true, cible, "", false, std::nullopt, en_cours, relancer,
                     [&](Lang l) { enregistrees.push_back(l); });
      relancer_vu = relancer_vu || relancer;
    };
    cible = Lang::En;
    cliquer("Espagnol", corps);
    EXPECT_EQ(cible, Lang::Es);
    EXPECT_EQ(relancer_vu, en_cours);
  }
  EXPECT_EQ(enregistrees, (std::vector<Lang>{Lang::Es, Lang::Es}));
}

TEST_F(Cadres, UnCanalNEstPasEnregistreUnTonLEst) {
  const Palette p = palette(true);
  std::string texte, consigne;
  Tone ton = Tone::Shorter;
  Channel canal = Channel::Libre;
  int enregistrements = 0;
  auto corps = [&] {
    bool relancer = false;
    corps_reformuler(p, texte, false, ton, canal, consigne, "", false, std::nullopt, false, relancer,
                     [&](Tone) { ++enregistrements; });
  };
  cliquer("WhatsApp", corps);
  EXPECT_EQ(canal, Channel::Whatsapp);
  EXPECT_EQ(enregistrements, 0);
  cliquer("Formel", corps);
  EXPECT_EQ(ton, Tone::Formel);
  EXPECT_EQ(enregistrements, 1);
}

TEST_F(Cadres, EnvoyerPendantUneReponseLeveQuandMemeLaDemande) {
  const Palette p = palette(false);
  std::string saisie = "quand met-on un s ?";
  bool focus = false, envoyer = false;
  auto corps = [&] { ligne_question(p, saisie, focus, true, envoyer); };
  cliquer("...", corps);  // the button reads "..." while an answer streams
  EXPECT_TRUE(envoyer);
  EXPECT_EQ(saisie, "quand met-on un s ?");
}

TEST_F(Cadres, SourcesDImage) {
  const Palette p = palette(false);
  int zone = 0, presse = 0;
  auto corps = [&] { boutons_sources_image(p, [&] { ++zone; }, [&] { ++presse; }); };
  cliquer("Lire le presse-papiers", corps);
  EXPECT_EQ(zone, 0);
  EXPECT_EQ(presse, 1);
}

TEST_F(Cadres, HistoriqueEtGrilleSeDessinent) {
  const Palette p = palette(false);
  ConjugationTable table{"aller", {{"présent", {"je vais", "tu vas"}}, {"futur", {"j'irai"}}, {"imparfait", {"j'allais"}}}};
  std::vector<ElementQuestion> h = {
      {ElementQuestion::Genre::Question, "conjugue aller", nullptr},
      {ElementQuestion::Genre::Conjugaison, "", &table},
      {ElementQuestion::Genre::Question, "Et **avoir** ?", nullptr},
      {ElementQuestion::Genre::Reponse, "", nullptr},
  };
  float hauteur_finie = 0, hauteur_vide = 0;
  cadre([&] {
    corps_question_historique(p, h, true, std::nullopt);
    hauteur_finie = ImGui::GetCursorPosY();
  });
  cadre([&] {
    corps_question_historique(p, {}, false, std::nullopt);
    hauteur_vide = ImGui::GetCursorPosY();
  });
  EXPECT_GT(hauteur_finie, hauteur_vide + 60.0f);
}

// The toolkit edits 16-bit characters: typing into a pasted text that holds an emoji must
// keep the emoji (and a private-use character) as they were.
// The hint of an empty multi-line field ("Ctrl+V" for the correction) is seen: the field's
// own area, drawn over its window, once covered it with its fill.
TEST_F(Cadres, LIndiceDUnChampMultiligneSeVoit) {
  for (bool sombre : {false, true}) {
    ImGui::GetStyle() = visuels_theme(ImGui::GetStyle(), sombre);
    std::string texte;
    bool focus = true;  // as the view opens: the field holds the keyboard
    auto corps = [&] {  // in a scrolled body, as the view places it
      ImGui::BeginChild("##corps", ImVec2(0, 300), false);
      corps_corriger_saisie(texte, focus);
      ImGui::EndChild();
    };
    cadre(corps);
    cadre(corps);
    cadre(corps);
    const WidgetNote* n = trouver("##saisie_corriger");
    ASSERT_NE(n, nullptr);
    const std::string chemin = std::string(DOSSIER_IMAGES) + "/indice-multiligne-" + (sombre ? "sombre" : "clair") + ".png";
    vartel::essais::RenduLogiciel rendu;
    ASSERT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(), chemin, palette(sombre).fond.vec4()));
    auto image = vartel::lire_png(chemin);
    ASSERT_TRUE(image.ok()) << image.erreur();
    // In the hint's place, pixels far from the fill: the letters.
    const Couleur fond = palette(sombre).surface;
    int encre = 0;
    for (int y = static_cast<int>(n->y0) + 2; y < static_cast<int>(n->y0) + 18; ++y)
      for (int x = static_cast<int>(n->x0) + 2; x < static_cast<int>(n->x0) + 60; ++x) {
        const uint8_t* p = &image->pixels[(static_cast<size_t>(y) * image->largeur + x) * 4];
        encre += std::abs(p[0] - fond.r) + std::abs(p[1] - fond.g) + std::abs(p[2] - fond.b) > 120;
      }
    EXPECT_GT(encre, 20) << chemin;
  }
}

TEST_F(Cadres, UnChampGardeLesEmojisQuandOnTape) {
  std::string texte = "Bravo \U0001F600 et \U0001F44D\uE000 !";
  bool focus = true;
  auto corps = [&] { corps_corriger_saisie(texte, focus); };
  cadre(corps);
  cadre(corps);
  ASSERT_TRUE(ImGui::IsAnyItemActive());
  ImGuiIO& io = ImGui::GetIO();
  io.AddInputCharacter('x');
  cadre(corps);
  cadre(corps);
  EXPECT_NE(texte.find("\U0001F600"), std::string::npos) << texte;
  EXPECT_NE(texte.find("\U0001F44D\uE000"), std::string::npos) << texte;
  EXPECT_NE(texte.find('x'), std::string::npos) << texte;
  EXPECT_EQ(texte.find("\uFFFD"), std::string::npos) << texte;
}


}  // namespace
