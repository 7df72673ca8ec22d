// The real program's panel on a private desktop, under openbox and under xfwm4, over real
// clients (xterm, a GTK 3 editor, a Tk text): selections read through PRIMARY, the panel's
// keys while the source keeps the keyboard, stacking, placement on the screen, and
// gestures pressed over the panel itself.
//
// Sections: selection · keyboard · stacking and placement · own window · damaged answers.
#include "donnees/journal_fichier.h"
#include "panneau_reel.h"
#include "vartel/essais/aide_verrou.h"
#include "vartel/plateforme/processus.h"

namespace vartel::essais {
namespace {

using plateforme::ProcessusEnfant;

// One streamed line carrying `contenu` as it stands (already JSON-escaped, or not UTF-8).
std::string ligne_sse(const std::string& contenu) {
  return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + contenu + "\"}}]}\n\n";
}

// ---- selection

TEST_P(Panneau, PrimaryOfXtermGtkAndTkIsReadWithoutACopy) {
  const std::string texte = "Il a manger une pomme";
  for (int client = 0; client < 3; ++client) {
    SCOPED_TRACE(client == 0 ? "xterm" : client == 1 ? "GTK" : "Tk");
    if (client == 0) xterm(texte);
    if (client == 1) editeur_gtk(texte, "sans-copie");
    if (client == 2) {
      // A copy that does nothing: the text can only come from PRIMARY.
      ASSERT_TRUE(b->commande_application("bind .t <<Copy>> break"));
      ASSERT_TRUE(b->choisir_texte(texte));
    }
    const auto avant = gestes_recus(b->langue()).size();
    const auto depuis = b->cadres().size();
    b->presser("ctrl+alt+shift+t");
    EXPECT_NE(texte_demande(avant).find(texte), std::string::npos) << b->diagnostic();
    reponse_affichee(depuis, "traduire");
    b->presser("Escape");
    attendre_que([&] { return !carte(panneau()); }, 5s);
  }
}

TEST_P(Panneau, PasswordEntryBulletsAreNeverSent) {
  editeur_gtk("secret123", "mot-de-passe");
  const auto avant = gestes_recus(b->langue()).size();
  const auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "corriger" && c.visible; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(gestes_recus(b->langue()).size(), avant) << gestes_recus(b->langue()).back().corps;
}

// ---- keyboard

TEST_P(Panneau, SourceKeepsTheKeysWhileStreaming) {
  const auto source = editeur_gtk("Il a manger une pomme.");
  const auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(flux_en_cours(depuis, "corriger")) << b->diagnostic();
  EXPECT_EQ(fenetre_active_essai(), source);
  // Typed while the answer streams: into the source, none lost.
  b->taper("xyz");
  EXPECT_TRUE(attendre_que([&] { return texte_gtk() == "xyz"; }, 5s)) << texte_gtk();
  ASSERT_TRUE(reponse_affichee(depuis, "corriger")) << b->diagnostic();
  EXPECT_EQ(fenetre_active_essai(), source);
}

// The real validate key, pressed with the source in front (not sent to our window).
TEST_P(Panneau, ValidateKeyOverTheSourcePastesTheCorrectionBack) {
  editeur_gtk("Il a manger une pomme.");
  const auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(reponse_affichee(depuis, "corriger")) << b->diagnostic();
  b->presser("ctrl+Return");
  EXPECT_TRUE(attendre_que([&] { return texte_gtk() == kCorrige; }, 10s)) << "« " << texte_gtk() << " »\n"
                                                                             << b->diagnostic();
}

TEST_P(Panneau, CloseKeyWorksOverTheSourceAndAClickGivesThePanelTheKeyboard) {
  const auto source = editeur_gtk("Il a manger une pomme.");
  auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(reponse_affichee(depuis, "corriger")) << b->diagnostic();
  b->presser("Escape");
  EXPECT_TRUE(attendre_que([&] { return !carte(panneau()); }, 5s)) << b->diagnostic();
  EXPECT_EQ(fenetre_active_essai(), source);

  depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(reponse_affichee(depuis, "corriger")) << b->diagnostic();
  executer_essai({"xdotool", "mousemove", "--window", std::to_string(panneau()), "200", "60", "click", "1"});
  EXPECT_TRUE(attendre_que([&] { return fenetre_active_essai() == panneau(); }, 5s))
      << "active 0x" << std::hex << fenetre_active_essai();
  // The panel has the keyboard: Escape reaches it there too.
  b->presser("Escape");
  EXPECT_TRUE(attendre_que([&] { return !carte(panneau()); }, 5s));
}

TEST_P(Panneau, QuestionRightAfterACorrectionTakesTheKeyboard) {
  const auto source = editeur_gtk("Il a manger une pomme.");
  auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(reponse_affichee(depuis, "corriger")) << b->diagnostic();
  depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+e");
  ASSERT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "question" && c.visible; }));
  EXPECT_TRUE(attendre_que([&] { return fenetre_active_essai() == panneau(); }, 5s))
      << "active 0x" << std::hex << fenetre_active_essai();
  b->taper("abc");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(texte_gtk(), "Il a manger une pomme.");  // nothing typed into the document
  (void)source;
}

// ---- stacking and placement

TEST_P(Panneau, AboveTheSourceAtEveryShowAndJournalAboveTheActiveWindow) {
  const auto source = b->fenetre_application();
  for (int fois = 0; fois < 2; ++fois) {
    SCOPED_TRACE(fois);
    ASSERT_TRUE(b->choisir_texte("Il a manger une pomme."));
    const auto depuis = b->cadres().size();
    b->presser("ctrl+alt+shift+c");
    ASSERT_TRUE(reponse_affichee(depuis, "corriger")) << b->diagnostic();
    EXPECT_TRUE(attendre_que([&] { return au_dessus(panneau(), source); }, 3s)) << trace_pile(panneau(), source);
    b->presser("Escape");
    ASSERT_TRUE(attendre_que([&] { return !carte(panneau()); }, 5s));
  }
  activer(source);
  EXPECT_EQ(b->second_lancement({"--journal"}), 0);
  ASSERT_TRUE(attendre_que([&] { return carte(panneau()); }, 10s));
  EXPECT_TRUE(attendre_que([&] { return au_dessus(panneau(), source); }, 3s)) << trace_pile(panneau(), source);
}

TEST_P(Panneau, WholeWindowOnTheScreenWhateverThePointer) {
  const auto racine = executer_essai({"xwininfo", "-root"}).sortie;
  const auto mesure = [&](const std::string& nom) { return std::stol(racine.substr(racine.find(nom) + nom.size())); };
  const long largeur = mesure("Width:"), hauteur = mesure("Height:");
  const std::vector<std::tuple<long, long, std::vector<std::string>, std::string>> cas = {
      {largeur - 5, hauteur - 5, {"--geste", "corriger"}, "corriger"},
      {largeur - 5, 3, {"--reglages"}, "reglages"},
      {2, hauteur - 2, {"--journal"}, "journal"}};
  for (const auto& [x, y, arguments, vue] : cas) {
    SCOPED_TRACE(vue);
    executer_essai({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    const auto depuis = b->cadres().size();
    EXPECT_EQ(b->second_lancement(arguments), 0);
    ASSERT_TRUE(b->attendre_cadre(depuis, [&](const Cadre& c) { return c.vue == vue && c.visible; }));
    std::optional<Rect> g;
    EXPECT_TRUE(attendre_que(
        [&] {
          g = geometrie(panneau());
          return g && g->l > 0 && g->x >= 0 && g->y >= 0 && g->x + g->l <= largeur && g->y + g->h <= hauteur;
        },
        3s))
        << (g ? std::to_string(g->x) + "," + std::to_string(g->y) + " " + std::to_string(g->l) + "x" +
                    std::to_string(g->h)
              : "?");
  }
}

// ---- own window

TEST_P(Panneau, GestureOverThePanelItselfKeepsTheView) {
  editeur_gtk("Il a manger une pomme.");
  auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(reponse_affichee(depuis, "corriger")) << b->diagnostic();
  activer(panneau());
  const auto avant = gestes_recus(b->langue()).size();
  const auto octets = b->cadres().back().octets;
  b->presser("ctrl+alt+shift+c");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(gestes_recus(b->langue()).size(), avant);
  auto dernier = b->cadres().back();
  EXPECT_EQ(dernier.vue, "corriger");
  EXPECT_EQ(dernier.octets, octets);
  EXPECT_TRUE(carte(panneau()));
}

// ---- damaged answers and a journal held elsewhere

// A correction stream that ends properly but with a line that cannot be read whole (`abimee`
// between its start and its end): shown with the broken-stream error, never pasted into the
// GTK editor, never journaled.
void correction_abimee_jamais_collee(Panneau& t, const std::string& nom, const std::string& abimee) {
  const std::string source = "Je suis allé au marché hier.";
  const std::string corps = ligne_sse("§CORRECTED§\\nJe suis allé ") + abimee +
                            ligne_sse("hier.§EXPLANATIONS§[{\\\"before\\\":\\\"allé\\\",\\\"after\\\":\\\"allé au\\\","
                                      "\\\"rule\\\":\\\"r\\\",\\\"why\\\":\\\"w\\\",\\\"severity\\\":\\\"major\\\"}]") +
                            "data: [DONE]\n\n";
  t.b->langue().programmer(test::reponse_decoupee(corps, {}));
  t.editeur_gtk(source);
  const auto depuis = t.b->cadres().size();
  t.b->presser("ctrl+alt+shift+c");
  auto i = t.b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "corriger" && c.visible && c.erreur && !c.attente; });
  ASSERT_TRUE(i) << t.b->diagnostic();
  std::this_thread::sleep_for(150ms);
  const auto png = fs::path(CAPTURES) / ("corriger-ligne-abimee-" + nom + ".png");
  EXPECT_TRUE(t.b->capturer(png)) << png;
  // The validate key, then the close key: once the window is hidden, both were handled.
  t.b->presser("ctrl+Return");
  t.b->presser("Escape");
  EXPECT_TRUE(attendre_que([&] { return !carte(t.panneau()); }, 5s)) << t.b->diagnostic();
  EXPECT_EQ(t.texte_gtk(), source);
  EXPECT_EQ(t.b->presse_papiers().find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_FALSE(fs::exists(t.b->home() / "l/brumelis/Vartel/data/journal.json"));
}

TEST_P(Panneau, LineWithANulByteMakesTheCorrectionIncomplete) {
  correction_abimee_jamais_collee(*this, "nul", "data: {\"choices\":[{\"delta\":{\"content\":\"au " + std::string(1, '\0') + "\"}}]}\n\n");
}

// "é" cut between two lines: neither line is JSON text, nor can the halves be joined exactly.
TEST_P(Panneau, CharacterCutBetweenTwoLinesMakesTheCorrectionIncomplete) {
  correction_abimee_jamais_collee(*this, "caractere-coupe", ligne_sse("au march\xC3") + ligne_sse("\xA9 "));
}

// Another process holds the journal's lock while a correction ends: the window still answers
// a hand-off, says why the journal waits, and writes the records once the lock is free.
TEST_P(Panneau, JournalHeldElsewhereNeverFreezesTheWindow) {
  b->langue().repondeur([](const test::RequeteRecue& r) {
    const char* avant = r.corps.find("pomme") != std::string::npos ? "manger" : "partis";
    return test::reponse_flux({std::string("§CORRECTED§\nx§EXPLANATIONS§[{\"before\":\"") + avant +
                               "\",\"after\":\"mangé\",\"rule\":\"accord\",\"why\":\"w\",\"severity\":\"major\"}]"});
  });
  const fs::path donnees = b->home() / "l/brumelis/Vartel/data";
  auto autre = ProcessusEnfant::lancer(vartel::essais::aide_verrou(), {(donnees / "journal.verrou").string()});
  ASSERT_TRUE(autre.ok()) << autre.erreur();
  ASSERT_EQ(autre->lire_ligne(), "tenu");
  ASSERT_TRUE(b->choisir_texte("Il a manger une pomme."));
  auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  const std::string attendu(coquille::kJournalOccupe);
  ASSERT_TRUE(b->attendre_cadre(depuis, [&](const Cadre& c) { return c.vue == "corriger" && c.statut == attendu; }))
      << b->diagnostic();
  depuis = b->cadres().size();
  EXPECT_EQ(b->second_lancement({"--journal"}), 0);
  EXPECT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "journal" && c.visible; }, 10s))
      << b->diagnostic();
  EXPECT_FALSE(fs::exists(donnees / "journal.json"));
  autre->attendre();
  // The next correction writes what waited, then its own.
  ASSERT_TRUE(b->choisir_texte("Ils sont partis."));
  depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  ASSERT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "corriger" && c.visible && !c.attente && c.octets > 0; }))
      << b->diagnostic();
  EXPECT_TRUE(attendre_que(
      [&] {
        const auto j = lire_fichier_essai(donnees / "journal.json");
        return j.find("\"manger\"") != std::string::npos && j.find("\"partis\"") != std::string::npos;
      },
      10s))
      << lire_fichier_essai(donnees / "journal.json") << b->diagnostic();
}

INSTANTIATE_TEST_SUITE_P(Gestionnaires, Panneau, ::testing::Values(GestionnaireEssai::openbox, GestionnaireEssai::xfwm4),
                         [](const auto& i) { return plateforme::test::nom_gestionnaire(i.param); });

}  // namespace
}  // namespace vartel::essais
