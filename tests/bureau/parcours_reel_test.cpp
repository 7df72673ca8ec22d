// What the user checks after the program's steps, the program started from the build tree
// (the first start installs and hands over) under openbox and under xfwm4: the target's
// text, the clipboard and the status line after the validate key over GTK 3, Tk and
// Chromium; the image view after a zone (its place, the keyboard); a gesture's combination
// captured in the settings; the panel's keyboard once a translation is in.
//
// Sections: fixture · paste-back · image view · shortcut capture · panel keyboard.
#include "panneau_reel.h"

namespace vartel::essais {
namespace {

using plateforme::test::combinaison_libre_essai;

// ---- fixture

const std::string kFaute = "Il a manger une pomme.";
const std::string kCopie = "Copie, colle avec Ctrl+V";

struct Parcours : Panneau {
  Parcours() {
    options.depuis_construction = true;
    options.bloc_notes = "tk";  // Tk's own paste, beside the selection
  }

  void SetUp() override {
    Panneau::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(b->code_premier_lancement(), 0) << b->diagnostic();
  }

  // The user's own clipboard, held by xclip until someone else takes it.
  void presse_papiers_utilisateur(const std::string& texte) {
    const auto fichier = b->dossier() / "utilisateur.txt";
    plateforme::test::ecrire_fichier_essai(fichier, texte);
    clients.push_back(ProgrammeEssai::lancer({"xclip", "-quiet", "-selection", "clipboard", "-i", fichier.string()}));
    ASSERT_TRUE(attendre_que([&] { return b->presse_papiers() == texte; }, 5s)) << b->presse_papiers();
  }

  // The correction of the selection in front, `pendant` done while its answer streams; then
  // the validate key pressed as the user does, the source still in front. The status said.
  std::string corriger_et_valider(const std::function<void()>& pendant = {}) {
    // The frames of the view on screen before go on until the gesture is served: the answer
    // waited for is the one of a request seen running.
    const auto depuis = b->cadres().size();
    b->presser("ctrl+alt+shift+c");
    const auto flux = flux_en_cours(depuis, "corriger");
    if (!flux) {
      ADD_FAILURE() << "pas de correction en cours\n" << b->diagnostic();
      return {};
    }
    if (pendant) pendant();
    if (!reponse_affichee(*flux, "corriger")) {
      ADD_FAILURE() << "pas de correction affichée\n" << b->diagnostic();
      return {};
    }
    const auto avant = b->cadres().size();
    b->presser("ctrl+Return");
    std::string statut;
    EXPECT_TRUE(b->attendre_cadre(
        avant,
        [&](const Cadre& c) {
          if (c.statut != "Remplace." && c.statut != kCopie) return false;
          statut = c.statut;
          return true;
        },
        15s))
        << "statuts : " << statuts(avant) << "\n"
        << b->diagnostic();
    return statut;
  }

  std::string statuts(size_t depuis) const {
    std::string t;
    auto c = b->cadres();
    for (size_t i = depuis; i < c.size(); ++i)
      if (!c[i].statut.empty()) t += "[" + c[i].statut + (c[i].peint_ns ? "" : " non peint") + "] ";
    return t;
  }

  // Typed into the source while the answer streams: it replaces the selection there.
  std::function<void()> taper_par_dessus(const std::function<std::string()>& texte_source) {
    return [this, texte_source] {
      b->taper("xyz");
      EXPECT_TRUE(attendre_que([&] { return texte_source() == "xyz"; }, 5s)) << texte_source();
    };
  }

  // The user's keys: all of it selected, `texte` typed over it, all of it selected again.
  void retaper(const std::string& texte) {
    executer_essai({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    b->taper(texte);
    executer_essai({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    EXPECT_TRUE(attendre_que([&] { return executer_essai({"xclip", "-o", "-selection", "primary"}).sortie == texte; }, 5s));
  }
};

// ---- paste-back

// A read-only GTK view fetches the clipboard on Ctrl+V and inserts nothing; text typed over
// the selection while the answer streamed would get the correction beside it. Neither is
// said replaced: the correction waits on the clipboard. Over a selection left alone the
// text is replaced, said so, and the user's own clipboard comes back.
TEST_P(Parcours, GtkNEstDitRemplaceQueSiLaSelectionLueAEteRemplacee) {
  presse_papiers_utilisateur("à moi");
  editeur_gtk(kFaute, "lecture-seule");
  EXPECT_EQ(corriger_et_valider(), kCopie);
  EXPECT_EQ(texte_gtk("lecture-seule"), kFaute);
  EXPECT_EQ(b->presse_papiers(), kCorrige);

  editeur_gtk(kFaute);
  EXPECT_EQ(corriger_et_valider(taper_par_dessus([&] { return texte_gtk(); })), kCopie);
  EXPECT_EQ(texte_gtk(), "xyz");
  EXPECT_EQ(b->presse_papiers(), kCorrige);

  retaper(kFaute);
  presse_papiers_utilisateur("à moi");
  EXPECT_EQ(corriger_et_valider(), "Remplace.");
  EXPECT_TRUE(attendre_que([&] { return texte_gtk() == kCorrige; }, 5s)) << texte_gtk();
  EXPECT_TRUE(attendre_que([&] { return b->presse_papiers() == "à moi"; }, 5s)) << b->presse_papiers();
}

// Tk pastes beside its selection: typed over while the answer streamed, the text keeps what
// was typed and nothing beside it; left alone, the selection is replaced once.
TEST_P(Parcours, TkNeCollePasACoteDeCeQuiAEteTape) {
  ASSERT_TRUE(b->choisir_texte(kFaute));
  EXPECT_EQ(corriger_et_valider(taper_par_dessus([&] { return b->texte_application(); })), kCopie);
  EXPECT_EQ(b->texte_application(), "xyz");
  EXPECT_EQ(b->presse_papiers(), kCorrige);

  ASSERT_TRUE(b->choisir_texte(kFaute));
  EXPECT_EQ(corriger_et_valider(), "Remplace.");
  EXPECT_TRUE(attendre_que([&] { return b->texte_application() == kCorrige; }, 5s)) << b->texte_application();
}

// Chromium keeps offering as PRIMARY a selection it no longer has: the same truths hold in
// its textarea, read-only, typed over, and left alone.
TEST_P(Parcours, ChromiumNEstDitRemplaceQueSiLaSelectionLueAEteRemplacee) {
  ASSERT_TRUE(chromium(kFaute, true));
  EXPECT_EQ(corriger_et_valider(), kCopie);
  EXPECT_EQ(texte_chromium(), kFaute);
  EXPECT_EQ(b->presse_papiers(), kCorrige);
  clients.pop_back();
  ASSERT_TRUE(attendre_que([] { return executer_essai({"xdotool", "search", "--name", "^Chromium essai:"}).code != 0; },
                           20s));

  ASSERT_TRUE(chromium(kFaute));
  EXPECT_EQ(corriger_et_valider(taper_par_dessus([&] { return texte_chromium(); })), kCopie);
  EXPECT_EQ(texte_chromium(), "xyz");
  EXPECT_EQ(b->presse_papiers(), kCorrige);

  retaper(kFaute);
  EXPECT_EQ(corriger_et_valider(), "Remplace.");
  EXPECT_TRUE(attendre_que([&] { return texte_chromium() == kCorrige; }, 5s)) << texte_chromium();
}

// ---- image view

// Out of the zone overlay the image view comes back as every view does: at the pointer
// where the drag ended, in front, with the keyboard, so Escape closes it.
TEST_P(Parcours, VueImageApresUneZoneAuPointeurEtAuClavier) {
  ASSERT_TRUE(b->choisir_texte("Bonjour tout le monde"));
  const long largeur = 1280, hauteur = 800;  // the test's screen
  b->presser("ctrl+alt+shift+i");
  std::optional<Rect> g;
  ASSERT_TRUE(attendre_que(
      [&] {
        g = geometrie(panneau());
        return carte(panneau()) && g && g->l == largeur && g->h == hauteur;
      },
      15s))
      << b->diagnostic();
  // The press once the overlay has drawn, a few frames before the drag goes on.
  ASSERT_TRUE(b->attendre_cadre(b->cadres().size(), [](const Cadre& c) { return c.vue == "image" && c.visible; }));
  executer_essai({"xdotool", "mousemove", "40", "40", "mousedown", "1"});
  std::this_thread::sleep_for(250ms);
  for (int x : {200, 400, 520}) {
    executer_essai({"xdotool", "mousemove", std::to_string(x), "120"});
    std::this_thread::sleep_for(30ms);
  }
  executer_essai({"xdotool", "mousemove", "530", "130"});
  std::this_thread::sleep_for(100ms);
  executer_essai({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(attendre_que(
      [&] {
        g = geometrie(panneau());
        return g && g->l == 460 && g->h == 440 && std::abs(g->x - 530) <= 20 && std::abs(g->y - 130) <= 20;
      },
      10s))
      << (g ? std::to_string(g->x) + "," + std::to_string(g->y) + " " + std::to_string(g->l) + "x" +
                  std::to_string(g->h)
            : "?")
      << "\n"
      << b->diagnostic();
  EXPECT_TRUE(attendre_que([&] { return fenetre_active_essai() == panneau(); }, 5s))
      << "active 0x" << std::hex << fenetre_active_essai();
  b->presser("Escape");
  EXPECT_TRUE(attendre_que([&] { return !carte(panneau()); }, 5s)) << b->diagnostic();
}

// ---- shortcut capture

// While the settings capture a new shortcut for "Traduire", corriger's combination reaches
// the capture instead of opening a correction over the settings: it is refused with its
// conflict on screen, the capture goes on, and once Escape ends it the gestures work again.
TEST_P(Parcours, CaptureDeTraduireRecoitLaCombinaisonDeCorrigerEtDitLeConflit) {
  auto depuis = b->cadres().size();
  ASSERT_EQ(b->second_lancement({"--reglages"}), 0);
  ASSERT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "reglages" && c.visible; }))
      << b->diagnostic();
  ASSERT_TRUE(attendre_que([&] { return fenetre_active_essai() == panneau(); }, 5s));
  ASSERT_FALSE(combinaison_libre_essai("c", true, true, true));  // corriger's, held by the program
  // Traduire's button, second row of the grid.
  executer_essai({"xdotool", "mousemove", "--window", std::to_string(panneau()), "237", "109", "click", "1"});
  // The capture lets the gestures' combinations go.
  ASSERT_TRUE(attendre_que([] { return combinaison_libre_essai("c", true, true, true); }, 5s)) << b->diagnostic();
  const auto requetes = gestes_recus(b->langue()).size();
  depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  const auto png = b->dossier() / "reglages.png";
  std::string lu;
  EXPECT_TRUE(attendre_que(
      [&] {
        if (!b->capturer(png)) return false;
        lu = executer_essai({VARTEL_EXECUTABLE, "--lire-image", png.string()}, 60s).sortie;
        return lu.find("est déjà pris par") != std::string::npos;
      },
      60s))
      << lu;
  fs::create_directories(CAPTURES);
  fs::copy_file(png, fs::path(CAPTURES) / ("reglages-conflit-" + plateforme::test::nom_gestionnaire(GetParam()) + ".png"),
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(combinaison_libre_essai("c", true, true, true));  // still capturing
  b->presser("Escape");
  EXPECT_TRUE(attendre_que([] { return !combinaison_libre_essai("c", true, true, true); }, 5s));
  const auto cadres = b->cadres();
  ASSERT_GT(cadres.size(), depuis);
  for (size_t i = depuis; i < cadres.size(); ++i) EXPECT_EQ(cadres[i].vue, "reglages") << i;
  EXPECT_TRUE(cadres.back().visible);  // Escape ended the capture only
  EXPECT_EQ(gestes_recus(b->langue()).size(), requetes);

  ASSERT_TRUE(b->choisir_texte(kFaute));
  depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+c");
  EXPECT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "corriger" && c.visible; }))
      << b->diagnostic();
}

// ---- panel keyboard

// Once a translation's answer is in, a click gives the panel the keyboard, and the validate
// and close keys it held for the desktop over the source are free again for other programs.
TEST_P(Parcours, TraductionFinieUnClicDonneLeClavierAuPanneauEtRendSesTouches) {
  ASSERT_TRUE(b->choisir_texte("J'ai mangé une pomme."));
  const auto depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+t");
  ASSERT_TRUE(reponse_affichee(depuis, "traduire")) << b->diagnostic();
  EXPECT_EQ(fenetre_active_essai(), b->fenetre_application());
  EXPECT_TRUE(attendre_que([] { return !combinaison_libre_essai("Escape"); }, 5s));
  executer_essai({"xdotool", "mousemove", "--window", std::to_string(panneau()), "300", "300", "click", "1"});
  EXPECT_TRUE(attendre_que([&] { return fenetre_active_essai() == panneau(); }, 5s))
      << "active 0x" << std::hex << fenetre_active_essai();
  EXPECT_TRUE(attendre_que([] { return combinaison_libre_essai("Escape") && combinaison_libre_essai("Return", true); }, 5s));
  b->presser("Escape");
  EXPECT_TRUE(attendre_que([&] { return !carte(panneau()); }, 5s)) << b->diagnostic();
}

INSTANTIATE_TEST_SUITE_P(Gestionnaires, Parcours,
                         ::testing::Values(GestionnaireEssai::openbox, GestionnaireEssai::xfwm4),
                         [](const auto& i) { return plateforme::test::nom_gestionnaire(i.param); });

}  // namespace
}  // namespace vartel::essais
