// The settings screen: the capture tables of gesture shortcuts and panel keys, the
// dictionary rules, and the sections clicked in a headless frame.
#include "vartel/ecrans/ecran_reglages.h"

#include <gtest/gtest.h>

#include "vartel/essais/cadres.h"

namespace vartel::ecrans {
namespace {

using namespace plateforme;
using Genre = IssueCapture::Genre;

// Tests the settings screen from its rules up to its clicks. Tables feed single key presses to the
// two capture functions, the dictionary functions run on plain vectors, and the fixture then draws
// the whole screen. There Magasin plays the application: each frame takes a new link from lien(),
// reads copies through it and writes back through its callbacks, so a change shows on the screen
// from the next frame. The fixture holds the state being edited, and a pending key press lasts one
// frame.
constexpr std::uint8_t CAS = MOD_CTRL | MOD_ALT | MOD_SHIFT;

// Display text as the shortcut layer writes it (enough for these cases).
std::string texte(const Raccourci& r) {
  std::string t;
  if (r.modificateurs & MOD_CTRL) t += "Ctrl+";
  if (r.modificateurs & MOD_ALT) t += "Alt+";
  if (r.modificateurs & MOD_SHIFT) t += "Shift+";
  if (r.modificateurs & MOD_SUPER) t += "Super+";
  std::string_view k = r.touche;
  // Drops the prefix of letters and digits: "KeyC" gives "C" and "Digit3" gives "3", while "F9" or
  // "Escape" stay whole.
  if (k.rfind("Key", 0) == 0 || k.rfind("Digit", 0) == 0) k.remove_prefix(k[0] == 'K' ? 3 : 5);
  return t + std::string(k);
}

TableRaccourcis table() {
  // Names and combinations run in parallel, and a gesture's number is its place in both: 1 is
  // "Traduire" with Ctrl+Alt+Shift+T. `texte` goes along to word the refusals.
  return {{"Corriger la sélection", "Traduire", "Reformuler", "Image vers texte", "Poser une question"},
          {Raccourci{CAS, "KeyC"}, Raccourci{CAS, "KeyT"}, Raccourci{CAS, "KeyR"}, Raccourci{CAS, "KeyI"},
           Raccourci{MOD_CTRL, "F9"}},
          texte};
}

TEST(CaptureGeste, Table) {
  struct Cas {
    Raccourci pression;
    // The gesture being captured. Its own current combination is accepted, while the same one is
    // refused to another gesture.
    std::uint8_t geste;
    Genre genre;
    std::string refus;
  };
  const std::string il_faut = "Ajoute Ctrl, Alt ou Super a une lettre, un chiffre ou F1 à F12.";
  // Escape cancels whatever the modifiers. Shift alone is not enough for a letter, and
  // combinations kept by the system are refused even though their form is valid.
  const Cas cas[] = {
      {{0, "Escape"}, 0, Genre::Annulee, ""},
      {{CAS, "Escape"}, 0, Genre::Annulee, ""},
      {{MOD_SHIFT, "KeyK"}, 0, Genre::Refusee, il_faut},
      {{MOD_CTRL, "Enter"}, 0, Genre::Refusee, il_faut},
      {{MOD_CTRL, "Space"}, 0, Genre::Refusee, il_faut},
      {{MOD_CTRL, "KeyC"}, 0, Genre::Refusee, "Ctrl+C est gardé par le système."},
      {{MOD_CTRL | MOD_ALT, "KeyT"}, 0, Genre::Refusee, "Ctrl+Alt+T est gardé par le système."},
      {{MOD_ALT, "F4"}, 0, Genre::Refusee, "Alt+F4 est gardé par le système."},
      {{MOD_CTRL | MOD_SHIFT, "KeyC"}, 0, Genre::Acceptee, ""},
      {{MOD_SUPER, "Digit3"}, 0, Genre::Acceptee, ""},
      // Another gesture's combination is refused at once, with the registration's text.
      {{CAS, "KeyC"}, 1, Genre::Refusee, "Ctrl+Alt+Shift+C est déjà pris par Corriger la sélection"},
      {{CAS, "KeyT"}, 1, Genre::Acceptee, ""},  // its own: fine
      {{CAS, "KeyT"}, 0, Genre::Refusee, "Ctrl+Alt+Shift+T est déjà pris par Traduire"},
  };
  for (const Cas& c : cas) {
    const IssueCapture issue = decider_capture_geste(c.pression, c.geste, table());
    EXPECT_EQ(issue.genre, c.genre) << texte(c.pression);
    EXPECT_EQ(issue.refus, c.refus) << texte(c.pression);
    // The combination is compared only when accepted; the table says nothing about it in the other
    // outcomes.
    if (c.genre == Genre::Acceptee) {
      EXPECT_EQ(issue.combinaison, c.pression);
    }
  }
}

// The panel's built-in keys as the panel reads them: any Enter with Ctrl or Shift
// validates, any Escape closes.
bool valider_defaut(const Raccourci& r) { return r.touche == "Enter" && (r.modificateurs & (MOD_CTRL | MOD_SHIFT)); }
bool fermer_defaut(const Raccourci& r) { return r.touche == "Escape"; }

TEST(CaptureTouche, Table) {
  struct Cas {
    Raccourci pression;
    // The other panel key comes as a test on a press, not as one combination, since a built-in key
    // reacts to several. With `valider_defaut`, Ctrl+Alt+Enter has Ctrl and is taken, while
    // Alt+Enter has neither Ctrl nor Shift and is free.
    bool (*autre)(const Raccourci&);
    Genre genre;
    std::string refus;
  };
  const Cas cas[] = {
      {{0, "Escape"}, valider_defaut, Genre::Annulee, ""},
      {{0, "Space"}, valider_defaut, Genre::Refusee, "Choisis une lettre, un chiffre, F1 à F12, Entrée ou Échap."},
      {{0, "Enter"}, valider_defaut, Genre::Refusee, "Entrée seule reste à ton texte : ajoute Ctrl, Alt ou Maj."},
      {{0, "KeyK"}, valider_defaut, Genre::Refusee, "Ajoute Ctrl ou Alt : sinon la touche n'arrive plus à ton texte."},
      {{MOD_SHIFT, "Digit1"}, valider_defaut, Genre::Refusee,
       "Ajoute Ctrl ou Alt : sinon la touche n'arrive plus à ton texte."},
      {{0, "F5"}, valider_defaut, Genre::Acceptee, ""},
      {{MOD_CTRL, "F9"}, valider_defaut, Genre::Refusee, "Déjà pris par le geste « Poser une question »."},
      {{MOD_SHIFT, "Escape"}, valider_defaut, Genre::Acceptee, ""},  // fermer, valider built in
      // Capturing fermer while valider is built in: every Enter it reacts to is taken,
      // Ctrl+Alt+Enter included.
      {{MOD_SHIFT, "Enter"}, valider_defaut, Genre::Refusee, "Déjà pris par l'autre raccourci du panneau."},
      {{MOD_CTRL | MOD_ALT, "Enter"}, valider_defaut, Genre::Refusee, "Déjà pris par l'autre raccourci du panneau."},
      {{MOD_ALT, "Enter"}, valider_defaut, Genre::Acceptee, ""},
      // Capturing valider while fermer is built in: Escape with any modifier closes.
      {{MOD_SHIFT, "Escape"}, fermer_defaut, Genre::Refusee, "Déjà pris par l'autre raccourci du panneau."},
      {{MOD_CTRL, "NumpadEnter"}, fermer_defaut, Genre::Acceptee, ""},
  };
  for (const Cas& c : cas) {
    const IssueCapture issue = decider_capture_touche(c.pression, table(), c.autre);
    EXPECT_EQ(issue.genre, c.genre) << texte(c.pression);
    EXPECT_EQ(issue.refus, c.refus) << texte(c.pression);
  }
  // The keypad's Enter is stored as plain "Enter", so the two keys count as one.
  EXPECT_EQ(decider_capture_touche({MOD_CTRL, "NumpadEnter"}, table(), fermer_defaut).combinaison.touche, "Enter");
}

TEST(CaptureTouche, ButtonTexts) {
  // With nothing configured the text lists the built-in forms; a configured key shows only itself.
  EXPECT_EQ(texte_touche_panneau(kToucheValider, std::nullopt, table()), "Ctrl+Entrée ou Maj+Entrée");
  EXPECT_EQ(texte_touche_panneau(kToucheFermer, std::nullopt, table()), "Échap");
  EXPECT_EQ(texte_touche_panneau(kToucheValider, Raccourci{MOD_CTRL, "Enter"}, table()), "Ctrl+Entrée");
  // Modifiers are written by the table's own function, hence "Shift" here and "Maj" in the
  // built-in text; the key's name is still translated.
  EXPECT_EQ(texte_touche_panneau(kToucheFermer, Raccourci{MOD_SHIFT, "Escape"}, table()), "Shift+Échap");
  EXPECT_EQ(texte_touche_panneau(kToucheFermer, Raccourci{0, "F5"}, table()), "F5");
}

TEST(Dictionnaire, AddAndRemove) {
  std::vector<std::string> d = {"café"};
  EXPECT_EQ(ajouter_au_dictionnaire(d, "  \t"), AjoutMot::Vide);
  // Compared after trimming and without regard to ASCII case, so this is the "café" already there.
  EXPECT_EQ(ajouter_au_dictionnaire(d, " Café "), AjoutMot::DejaLa);
  EXPECT_EQ(ajouter_au_dictionnaire(d, "CAFÉ"), AjoutMot::Ajoute);  // É and é differ outside ASCII
  d = {"été"};
  EXPECT_EQ(ajouter_au_dictionnaire(d, "ÉTÉ"), AjoutMot::Ajoute);
  EXPECT_EQ(d, (std::vector<std::string>{"été", "ÉTÉ"}));  // same key: the older stays first
  d = {};
  ajouter_au_dictionnaire(d, "zèbre");
  ajouter_au_dictionnaire(d, "Abeille");
  // Added last but placed first: a new word goes in at its sorted place.
  EXPECT_EQ(d, (std::vector<std::string>{"Abeille", "zèbre"}));
  d = {"Vartel", "vartel", "Vartel", "abc"};
  // Removes each exact match, both "Vartel" here, and respects case, so "vartel" stays.
  retirer_du_dictionnaire(d, "Vartel");
  EXPECT_EQ(d, (std::vector<std::string>{"vartel", "abc"}));
  EXPECT_EQ(langue_choisie("fr"), "fr");
  // A language that is not offered reads as "auto".
  EXPECT_EQ(langue_choisie("de"), "auto");
}

// A settings record of the test, changed through the screen's one door.
struct Magasin {
  std::string langue = "de";
  std::vector<std::string> dictionnaire = {"café", "Zoé"};
  bool partager = true;
  // Counts the calls to `modifier`, whether or not a value really changed, so a test can tell a
  // needless write from none.
  int sauvegardes = 0;
  std::map<core::Channel, std::string> exemples = {{core::Channel::Slack, "salut\nça roule"}};
  std::vector<std::pair<std::uint8_t, Raccourci>> postes;
  int retablissements = 0;
  std::vector<std::pair<std::uint8_t, std::optional<Raccourci>>> touches;
  std::optional<Raccourci> valider, fermer;
  std::vector<std::string> statuts;
  int reveils = 0;
  std::string copie_langue;
  std::vector<std::string> copie_dictionnaire;

  LienReglages lien() {
    LienReglages l;
    l.raccourcis.table = table();
    l.raccourcis.valider = valider;
    l.raccourcis.fermer = fermer;
    l.raccourcis.valider_declenche = valider_defaut;
    l.raccourcis.fermer_declenche = fermer_defaut;
    // Only records the request: the table stays the same, and the screen keeps showing the old
    // combination.
    l.raccourcis.poser_raccourci = [this](std::uint8_t g, const Raccourci& r) { postes.push_back({g, r}); };
    l.raccourcis.retablir_defauts = [this] { ++retablissements; };
    // Unlike the gestures, a panel key is also stored, so the next link carries it and the reset
    // button can appear.
    l.raccourcis.poser_touche = [this](std::uint8_t t, const std::optional<Raccourci>& r) {
      touches.push_back({t, r});
      (t == kToucheValider ? valider : fermer) = r;
    };
    // The screen reads a copy taken for the frame, as the shell gives it.
    copie_langue = langue;
    // The copies live in the store rather than in this function, so they outlast the call and stay
    // still if a callback changes the originals during the frame.
    copie_dictionnaire = dictionnaire;
    l.langue_correction = copie_langue;
    l.dictionnaire = copie_dictionnaire;
    l.partager_progression = partager;
    l.version = "0.11.1";
    l.site = "https://vartel.fr";
    l.modifier = [this](const std::function<void(ChampsReglages&)>& f) {
      // Bound to the store's own members: what `f` changes lands there directly, and nothing is
      // copied back afterwards.
      ChampsReglages c{langue, dictionnaire, partager};
      f(c);
      ++sauvegardes;
    };
    l.enregistrer_exemples = [this](std::string_view t, core::Channel c) { exemples[c] = std::string(t); };
    // A channel with no examples yet gets an empty entry and gives an empty text.
    l.charger_exemples = [this](core::Channel c) { return exemples[c]; };
    l.reveiller_maj = [this] { ++reveils; };
    l.poser_statut = [this](std::string s) { statuts.push_back(std::move(s)); };
    return l;
  }
};

class CadresReglages : public vartel::essais::Cadres {
 protected:
  void SetUp() override {
    vartel::essais::Cadres::SetUp();
    ImGui::GetIO().DisplaySize = ImVec2(540, 1400);
  }
  std::function<void()> corps() {
    return [this] {
      ecran_reglages(palette(false), magasin.lien(),
                     {saisie, exemples, canal, {geste_capte, touche_captee, erreur_raccourci, erreur_touche}}, pression);
      // Hands the press over for one frame only; otherwise the next frame would take it as a new
      // one.
      pression.reset();
    };
  }
  Magasin magasin;
  std::string saisie, exemples = "coucou\nà plus";
  core::Channel canal = core::Channel::Whatsapp;
  std::uint8_t geste_capte = kAucunGeste, touche_captee = kAucuneTouche;
  std::optional<std::string> erreur_raccourci, erreur_touche;
  std::optional<Raccourci> pression;
};

TEST_F(CadresReglages, GestureCaptureRefusesThenStores) {
  cliquer("geste 1", corps());
  EXPECT_EQ(geste_capte, 1);
  pression = Raccourci{CAS, "KeyC"};  // corriger's
  cadre(corps());
  EXPECT_EQ(erreur_raccourci, "Ctrl+Alt+Shift+C est déjà pris par Corriger la sélection");
  // A refusal leaves the capture open, so the next press is tried without another click on the
  // button.
  EXPECT_EQ(geste_capte, 1);
  EXPECT_TRUE(magasin.postes.empty());
  pression = Raccourci{MOD_CTRL | MOD_SHIFT, "KeyK"};
  cadre(corps());
  // Acceptance ends the capture and clears the earlier error.
  EXPECT_EQ(geste_capte, kAucunGeste);
  EXPECT_FALSE(erreur_raccourci);
  ASSERT_EQ(magasin.postes.size(), 1u);
  EXPECT_EQ(magasin.postes[0].first, 1);
  EXPECT_EQ(magasin.postes[0].second, (Raccourci{MOD_CTRL | MOD_SHIFT, "KeyK"}));

  // Starting a panel-key capture ends the gesture one; the reset ends both.
  cliquer("geste 2", corps());
  cliquer("touche 1", corps());
  // At most one capture is open at a time, or a single press could be meant for two shortcuts.
  EXPECT_EQ(geste_capte, kAucunGeste);
  EXPECT_EQ(touche_captee, kToucheFermer);
  cliquer("Revenir aux raccourcis par défaut", corps());
  EXPECT_EQ(magasin.retablissements, 1);
  EXPECT_EQ(touche_captee, kAucuneTouche);
}

TEST_F(CadresReglages, PanelKeysAndTheirResetButton) {
  cadre(corps());
  EXPECT_EQ(trouver("× 0"), nullptr);  // nothing configured: no reset button
  cliquer("touche 1", corps());
  // Key 1 is `fermer`; Shift+Enter already sets off the built-in `valider`, so it is refused.
  pression = Raccourci{MOD_SHIFT, "Enter"};
  cadre(corps());
  EXPECT_EQ(erreur_touche, "Déjà pris par l'autre raccourci du panneau.");
  // F5 needs no modifier here, since it takes no character away from the text; a gesture would
  // require one.
  pression = Raccourci{0, "F5"};
  cadre(corps());
  EXPECT_EQ(touche_captee, kAucuneTouche);
  EXPECT_EQ(magasin.fermer, (Raccourci{0, "F5"}));
  // The link of the accepting frame was built before the key was stored, so its reset button needs
  // one more frame.
  cadre(corps());
  ASSERT_NE(trouver("× 1"), nullptr);
  cliquer("× 1", corps());
  EXPECT_FALSE(magasin.fermer);
  // Resetting goes through the same callback as setting, with no value in place of the key.
  EXPECT_EQ(magasin.touches.back(), (std::pair<std::uint8_t, std::optional<Raccourci>>{1, std::nullopt}));
}

TEST_F(CadresReglages, LanguageDictionaryExamplesSharingUpdates) {
  cliquer("Automatique", corps());  // "de" reads as Automatique: nothing written
  EXPECT_EQ(magasin.sauvegardes, 0);
  cliquer("Français", corps());
  EXPECT_EQ(magasin.langue, "fr");
  EXPECT_EQ(magasin.sauvegardes, 1);

  saisie = "  Abeille ";
  cliquer("Ajouter", corps());
  // Trimmed, then sorted in; the field is emptied after the word is added.
  EXPECT_EQ(magasin.dictionnaire, (std::vector<std::string>{"Abeille", "café", "Zoé"}));
  EXPECT_EQ(saisie, "");
  saisie = "   ";
  cliquer("Ajouter", corps());
  // Still the two writes from "Français" and "Abeille".
  EXPECT_EQ(magasin.sauvegardes, 2);  // blank: nothing
  cliquer("café  x", corps());
  EXPECT_EQ(magasin.dictionnaire, (std::vector<std::string>{"Abeille", "Zoé"}));

  cliquer("Slack", corps());
  // Changing channel first saves the text under the channel being left, then loads the new one's;
  // in the other order, the typed text would be lost.
  EXPECT_EQ(magasin.exemples[core::Channel::Whatsapp], "coucou\nà plus");
  EXPECT_EQ(canal, core::Channel::Slack);
  EXPECT_EQ(exemples, "salut\nça roule");

  const int avant = magasin.sauvegardes;
  cliquer("Partager ma progression", corps());
  EXPECT_FALSE(magasin.partager);
  // cliquer() draws several frames, and the unchanged ones must not write.
  EXPECT_EQ(magasin.sauvegardes, avant + 1);  // written on the change only

  cliquer("Rechercher les mises à jour", corps());
  EXPECT_EQ(magasin.reveils, 1);
  EXPECT_EQ(magasin.statuts, std::vector<std::string>{"Recherche des mises à jour..."});
}

}  // namespace
}  // namespace vartel::ecrans
