// The real program's panel on a private desktop, under openbox and under xfwm4, over real
// clients (xterm, a GTK 3 editor, a Tk text): selections read through PRIMARY, the panel's
// keys while the source keeps the keyboard, stacking, placement on the screen, and
// gestures pressed over the panel itself.
//
// Sections: selection · keyboard · stacking and placement · own window.
#include "panneau_reel.h"

namespace vartel::essais {
namespace {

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

INSTANTIATE_TEST_SUITE_P(Gestionnaires, Panneau, ::testing::Values(GestionnaireEssai::openbox, GestionnaireEssai::xfwm4),
                         [](const auto& i) { return plateforme::test::nom_gestionnaire(i.param); });

}  // namespace
}  // namespace vartel::essais
