// Reading the selection and pasting back, decided over the desktop doubles.
//
// Sections: the desktop fixture; selection reading; paste-back; display server.
#include "gestes/selection.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gestes/coller.h"
#include "horloge_factice.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/doubles_bureau.h"

namespace vartel::coquille {
namespace {

using namespace std::chrono_literals;
using plateforme::FormatPressePapiers;
namespace t = plateforme::test;

constexpr plateforme::IdFenetre EDITEUR = 0x400001, AUTRE = 0x600001;

// A desktop with an editor in front whose selected text is "la selection"; the user's
// clipboard holds a text and an image.
struct Desktop : ::testing::Test {
  t::FenetresFactices fenetres;
  t::ClavierFactice clavier;
  t::PressePapiersFactice pp;
  t::SelectionPrimaireFactice primaire;
  test::HorlogeFactice horloge;
  Bureau bureau{&fenetres, &clavier, &pp, &primaire, &horloge};
  std::vector<FormatPressePapiers> utilisateur = {
      {"UTF8_STRING", "UTF8_STRING", 8, {'m', 'i', 'e', 'n'}},
      {"image/png", "image/png", 8, {0x89, 'P', 'N', 'G', 0, 1, 2}},
  };
  std::string selection = "la selection";
  std::vector<std::string> colle;  // what the editor got from each Ctrl+V

  void SetUp() override {
    unsetenv("XDG_SESSION_TYPE");
    unsetenv("WAYLAND_DISPLAY");
    fenetres.fenetres[EDITEUR] = {"Brouillon - Éditeur", 4242, "editeur", false, false};
    fenetres.fenetres[AUTRE] = {"Autre", 4343, "autre", false, false};
    fenetres.avant = EDITEUR;
    pp.formats = utilisateur;
    // The editor answers Ctrl+C by copying its selection, when it has one, and Ctrl+V by
    // reading the clipboard in place of its selection.
    clavier.sur_ctrl = [this](char l) {
      if (l == 'C' && !selection.empty()) pp.ecrit_par_autre(selection);
      if (l == 'V') {
        colle.push_back(pp.texte().value_or("<rien>"));
        ++pp.servies;
        selection.clear();
      }
    };
    FENETRE_CIBLE = 0;
  }
};

TEST_F(Desktop, PrimaryOfTheWindowInFrontNeedsNoKey) {
  primaire.proprietaire = EDITEUR;
  primaire.texte = "  surligné  ";
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "  surligné  ");  // kept exactly as read
  EXPECT_EQ(lu.fenetre, (FenetreCapturee{"Brouillon - Éditeur", "editeur", GenreFenetre::Lisible}));
  EXPECT_FALSE(lu.statut);
  EXPECT_TRUE(clavier.envois.empty());
  EXPECT_EQ(pp.sauvegardes, 0);
  EXPECT_EQ(FENETRE_CIBLE.load(), EDITEUR);
}

// A password entry exports bullets in place of its text, by PRIMARY or by a copy.
TEST_F(Desktop, BulletsOnlyAreAPasswordFieldAndNeverTheSelection) {
  for (auto [primaire_puces, texte] : {std::pair{true, std::string("●●●●●●")}, std::pair{false, std::string("••••")},
                                       std::pair{true, std::string("∙∙∙")}}) {
    SCOPED_TRACE(texte);
    primaire.proprietaire = primaire_puces ? EDITEUR : AUTRE;
    primaire.texte = texte;
    selection = texte;
    clavier.envois.clear();
    auto lu = lire_selection(bureau);
    EXPECT_EQ(lu.texte, "");
    EXPECT_EQ(lu.fenetre.genre, GenreFenetre::MotDePasse);
    EXPECT_EQ(lu.statut, STATUT_MOT_DE_PASSE);
    EXPECT_EQ(clavier.envois.empty(), primaire_puces);
  }
  primaire.proprietaire = EDITEUR;
  primaire.texte = "● premier point";
  EXPECT_EQ(lire_selection(bureau).texte, "● premier point");
}

TEST_F(Desktop, KeysStillDownAfterTheWaitSendNoCtrlC) {
  clavier.touches_tenues = true;
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "");
  EXPECT_EQ(clavier.envois, (std::vector<std::string>{"relacher"}));
  EXPECT_EQ(pp.formats, utilisateur);
}

TEST_F(Desktop, OurOwnWindowInFrontReadsNothingAndKeepsTheView) {
  fenetres.fenetres[AUTRE].pid = plateforme::identifiant_processus();
  fenetres.avant = AUTRE;
  auto c = capturer_pour_vue(bureau, Vue::corriger, true);
  EXPECT_TRUE(c.notre_fenetre);
  EXPECT_FALSE(c.capturee);
  EXPECT_TRUE(clavier.envois.empty());
  EXPECT_EQ(FENETRE_CIBLE.load(), 0u);
}

TEST_F(Desktop, CopyRoadWhenPrimaryIsBlankOrAnotherProgramsAndTheClipboardComesBack) {
  for (auto [proprietaire, texte] : {std::pair{EDITEUR, std::string(" \n\t")}, std::pair{AUTRE, std::string("vieux")}}) {
    SCOPED_TRACE(texte);
    primaire.proprietaire = proprietaire;
    primaire.texte = texte;
    pp.formats = utilisateur;
    pp.restaurations = 0;
    clavier.envois.clear();
    auto lu = lire_selection(bureau);
    EXPECT_EQ(lu.texte, "la selection");
    EXPECT_EQ(clavier.envois, (std::vector<std::string>{"relacher", "ctrl+C"}));
    EXPECT_EQ(pp.restaurations, 1);
    EXPECT_EQ(pp.formats, utilisateur);  // every format back, byte for byte
    EXPECT_LT(horloge.ecoule, 600ms);
  }
}

TEST_F(Desktop, CtrlCIgnoredGivesAnEmptySelectionNotTheOldClipboard) {
  clavier.sur_ctrl = nullptr;
  auto avant = pp.sequence;
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "");
  EXPECT_FALSE(lu.statut);
  EXPECT_GE(horloge.ecoule, 600ms);  // the whole wait
  EXPECT_LE(horloge.ecoule, 620ms);
  EXPECT_EQ(pp.restaurations, 0);
  EXPECT_EQ(pp.sequence, avant);
  EXPECT_EQ(pp.formats, utilisateur);
}

TEST_F(Desktop, SlowCopyIsWaitedFor) {
  clavier.sur_ctrl = nullptr;
  horloge.a_chaque_pas = [this](auto t) {
    if (t == 200ms) pp.ecrit_par_autre("lente");
  };
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "lente");
  EXPECT_EQ(horloge.ecoule, 200ms);
  EXPECT_EQ(pp.formats, utilisateur);
}

TEST_F(Desktop, AnotherWriterAfterTheCopyKeepsItsContent) {
  pp.sur_lecture = [this] { pp.ecrit_par_autre("gestionnaire"); };
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "gestionnaire");
  EXPECT_EQ(pp.restaurations, 0);
  EXPECT_EQ(pp.texte(), "gestionnaire");
}

TEST_F(Desktop, HigherPrivilegeIsNeitherReadNorSentKeys) {
  fenetres.fenetres[EDITEUR].privilege_superieur = true;
  primaire.proprietaire = EDITEUR;
  primaire.texte = "secret root";
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.fenetre.genre, GenreFenetre::Administrateur);
  EXPECT_EQ(lu.statut, STATUT_ADMINISTRATEUR);
  EXPECT_EQ(lu.texte, "");
  EXPECT_EQ(primaire.lectures, 0);
  EXPECT_TRUE(clavier.envois.empty());
  EXPECT_EQ(pp.sauvegardes, 0);
}

TEST_F(Desktop, UnknownPrivilegeNeverRefuses) {
  fenetres.fenetres[EDITEUR].privilege_superieur = std::nullopt;
  EXPECT_EQ(lire_selection(bureau).texte, "la selection");
}

TEST_F(Desktop, TerminalGetsNoCtrlCButItsPrimaryIsRead) {
  fenetres.fenetres[EDITEUR].terminal = true;
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.fenetre.genre, GenreFenetre::Terminal);
  EXPECT_EQ(lu.statut, STATUT_TERMINAL);
  EXPECT_EQ(lu.texte, "");
  EXPECT_TRUE(clavier.envois.empty());

  primaire.proprietaire = EDITEUR;
  primaire.texte = "ls -l";
  lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "ls -l");
  EXPECT_FALSE(lu.statut);
  EXPECT_TRUE(clavier.envois.empty());
}

TEST_F(Desktop, SecretTextIsRefusedAndTheClipboardComesBack) {
  clavier.sur_ctrl = [this](char) {
    pp.ecrit_par_autre("motdepasse");
    pp.prive = true;
  };
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.fenetre.genre, GenreFenetre::MotDePasse);
  EXPECT_EQ(lu.statut, STATUT_MOT_DE_PASSE);
  EXPECT_EQ(lu.texte, "");
  EXPECT_EQ(pp.formats, utilisateur);
}

TEST_F(Desktop, NoWindowInFrontStillTriesTheCopy) {
  fenetres.avant = 0;
  FENETRE_CIBLE = EDITEUR;
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.fenetre, FenetreCapturee{});
  EXPECT_EQ(FENETRE_CIBLE.load(), 0u);
  EXPECT_EQ(primaire.lectures, 0);
  EXPECT_EQ(lu.texte, "la selection");
}

TEST_F(Desktop, UnreadableClipboardGivesAnEmptySelection) {
  pp.indisponible = "occupé";
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "");
  EXPECT_FALSE(lu.statut);
}

TEST_F(Desktop, MissingFacilitiesGiveAnEmptySelection) {
  Bureau vide{nullptr, nullptr, nullptr, nullptr, &horloge};
  auto lu = lire_selection(vide);
  EXPECT_EQ(lu.texte, "");
  EXPECT_EQ(lu.fenetre, FenetreCapturee{});
}

TEST_F(Desktop, OnlyTheThreeTextGesturesCapture) {
  for (Vue v : {Vue::image, Vue::question, Vue::journal}) {
    auto c = capturer_pour_vue(bureau, v, true);
    EXPECT_FALSE(c.capturee);
    EXPECT_EQ(c.texte, "");
  }
  EXPECT_FALSE(capturer_pour_vue(bureau, Vue::corriger, false).capturee);
  EXPECT_TRUE(clavier.envois.empty());
  auto c = capturer_pour_vue(bureau, Vue::traduire, true);
  EXPECT_TRUE(c.capturee);
  EXPECT_EQ(c.texte, "la selection");
}

// --- Paste-back ---

struct PasteBack : Desktop {
  std::optional<FenetreCapturee> capturee;
  void SetUp() override {
    Desktop::SetUp();
    capturee = capturer_pour_vue(bureau, Vue::corriger, true).capturee;
    clavier.envois.clear();
    pp.restaurations = 0;
    fenetres.avant = AUTRE;  // our panel took the front meanwhile
  }
};

// Without PRIMARY a copy checks the selection before the paste, and that it is gone after.
TEST_F(PasteBack, PastesIntoTheCapturedWindowAndPutsTheClipboardBack) {
  EXPECT_EQ(remplacer_selection(bureau, capturee, "La sélection."), "Remplace.");
  EXPECT_EQ(colle, (std::vector<std::string>{"La sélection."}));
  EXPECT_EQ(fenetres.activations, (std::vector<plateforme::IdFenetre>{EDITEUR}));
  EXPECT_EQ(clavier.envois, (std::vector<std::string>{"relacher", "ctrl+C", "ctrl+V", "ctrl+C"}));
  EXPECT_EQ(pp.formats, utilisateur);
  EXPECT_EQ(horloge.ecoule, 960ms);  // the last copy finds nothing to copy
  // Pressed again, the text read is no longer selected: a paste would go beside the first.
  fenetres.avant = AUTRE;
  clavier.envois.clear();
  EXPECT_EQ(remplacer_selection(bureau, capturee, "Encore."), "Copie, colle avec Ctrl+V");
  EXPECT_EQ(clavier.envois, (std::vector<std::string>{"relacher", "ctrl+C"}));
  EXPECT_EQ(colle.size(), 1u);
  EXPECT_EQ(pp.texte(), "Encore.");
}

TEST_F(PasteBack, PastedTextIsMarkedForClipboardManagers) {
  clavier.sur_ctrl = [this](char l) {
    if (l == 'C' && !selection.empty()) pp.ecrit_par_autre(selection);
    if (l != 'V') return;
    EXPECT_TRUE(pp.prive);
    ++pp.servies;
    selection.clear();
  };
  EXPECT_EQ(remplacer_selection(bureau, capturee, "x"), "Remplace.");
}

TEST_F(PasteBack, ASlowReaderIsWaitedForBeforeTheClipboardGoesBack) {
  clavier.sur_ctrl = [this](char l) {
    if (l == 'C' && !selection.empty()) pp.ecrit_par_autre(selection);
  };
  std::optional<std::string> lu;
  horloge.a_chaque_pas = [&](auto t) {
    if (t == 600ms) {  // the editor fetches the text late
      lu = pp.texte();
      ++pp.servies;
      selection.clear();
    }
  };
  EXPECT_EQ(remplacer_selection(bureau, capturee, "résultat"), "Remplace.");
  EXPECT_EQ(lu, "résultat");
  EXPECT_EQ(horloge.ecoule, 1200ms);
  EXPECT_EQ(pp.formats, utilisateur);
}

// A window that ignores Ctrl+V never fetches the text: nothing was replaced, and the result
// stays on the clipboard to be pasted by hand.
TEST_F(PasteBack, AnIgnoredPasteKeepsTheResultOnTheClipboard) {
  clavier.sur_ctrl = [this](char l) {
    if (l == 'C') pp.ecrit_par_autre(selection);
  };
  EXPECT_EQ(remplacer_selection(bureau, capturee, "résultat"), "Copie, colle avec Ctrl+V");
  EXPECT_EQ(horloge.ecoule, 1060ms);
  EXPECT_EQ(pp.texte(), "résultat");
  EXPECT_EQ(pp.restaurations, 0);
}

// "Remplace." only when the text read at the capture is still what the target has selected
// before the paste and is gone or replaced after it; otherwise the result waits on the
// clipboard and the user's clipboard is not put back. PRIMARY tells at once where its
// program lets it go with the selection (GTK, Tk); browsers keep offering a selection they
// no longer have, so a copy decides. A target that pastes at its cursor and leaves the
// selection in place (Tk) gets its selection deleted first, but only while it is still the
// text read, and only once an empty paste showed that the target fetches the clipboard.
TEST_F(PasteBack, TheSelectionReadMustStillBeThereBeforeThePasteAndGoneAfter) {
  // What the target's Ctrl+V does: pastes beside its selection (Tk), replaces it and lets
  // PRIMARY go (GTK), replaces it and keeps offering the old PRIMARY (browsers), fetches
  // the text and changes nothing (read-only), or never fetches it.
  enum class Collage { Cote, Remplace, ParDessus, LectureSeule, Ignore };
  struct Cas {
    const char* nom;
    bool a_cote;
    std::optional<std::string> primaire;  // what PRIMARY offers at the paste
    std::optional<std::string> choisi;    // what the target really has selected then
    Collage collage;
    const char* statut;
    std::vector<std::string> envois;
    std::vector<std::string> colle;  // what each fetch took
  };
  const char* COPIE = "Copie, colle avec Ctrl+V";
  const std::string sel = "la selection";
  for (const Cas& c : {
           Cas{"a cote, selection restee", true, sel, sel, Collage::Cote, "Remplace.",
               {"relacher", "ctrl+C", "ctrl+V", "effacer", "ctrl+V"}, {"", "La sélection."}},
           // Nothing selected any more: no insertion at the cursor.
           Cas{"a cote, plus de selection", true, std::nullopt, std::nullopt, Collage::Cote, COPIE,
               {"relacher", "ctrl+C"}, {}},
           Cas{"a cote, autre selection", true, "autre chose", "autre chose", Collage::Cote, COPIE, {"relacher"}, {}},
           // The empty paste is not fetched: the sentence stays, the result waits on the clipboard.
           Cas{"a cote, collage ignore", true, sel, sel, Collage::Ignore, COPIE, {"relacher", "ctrl+C", "ctrl+V"}, {}},
           // Its own bindings replace the selection: the empty paste removed it, no Delete.
           Cas{"a cote, le collage remplace", true, sel, sel, Collage::Remplace, "Remplace.",
               {"relacher", "ctrl+C", "ctrl+V", "ctrl+V"}, {"", "La sélection."}},
           Cas{"remplace, primaire lachee", false, sel, sel, Collage::Remplace, "Remplace.",
               {"relacher", "ctrl+C", "ctrl+V"}, {"La sélection."}},
           // Browsers: never a Delete; the copy after the paste finds nothing selected.
           Cas{"par-dessus, primaire gardee", false, sel, sel, Collage::ParDessus, "Remplace.",
               {"relacher", "ctrl+C", "ctrl+V", "ctrl+C"}, {"La sélection."}},
           Cas{"lecture seule, primaire", false, sel, sel, Collage::LectureSeule, COPIE,
               {"relacher", "ctrl+C", "ctrl+V", "ctrl+C"}, {"La sélection."}},
           Cas{"lecture seule, sans primaire", false, std::nullopt, sel, Collage::LectureSeule, COPIE,
               {"relacher", "ctrl+C", "ctrl+V", "ctrl+C"}, {"La sélection."}},
           // Typed over while the answer streamed: never a paste beside what was typed.
           Cas{"tape, primaire gardee", false, sel, std::nullopt, Collage::ParDessus, COPIE, {"relacher", "ctrl+C"}, {}},
           Cas{"tape, primaire lachee", false, std::nullopt, std::nullopt, Collage::Remplace, COPIE,
               {"relacher", "ctrl+C"}, {}},
           Cas{"autre texte choisi", false, "autre chose", "autre chose", Collage::Remplace, COPIE, {"relacher"}, {}},
       }) {
    SCOPED_TRACE(c.nom);
    clavier.envois.clear();
    colle.clear();
    fenetres.avant = AUTRE;
    pp.formats = utilisateur;
    pp.restaurations = 0;
    primaire.a_cote = c.a_cote;
    primaire.proprietaire = c.primaire ? EDITEUR : 0;
    primaire.texte = c.primaire;
    std::optional<std::string> choisi = c.choisi;
    clavier.sur_effacer = [&] { choisi.reset(), primaire.texte.reset(); };
    clavier.sur_ctrl = [&](char l) {
      if (l == 'C' && choisi) pp.ecrit_par_autre(*choisi);
      if (l != 'V' || c.collage == Collage::Ignore) return;
      colle.push_back(pp.texte().value_or("<rien>"));
      ++pp.servies;
      if (c.collage == Collage::Remplace) choisi.reset(), primaire.texte.reset();
      if (c.collage == Collage::ParDessus) choisi.reset();
    };
    EXPECT_EQ(remplacer_selection(bureau, capturee, "La sélection."), c.statut);
    EXPECT_EQ(clavier.envois, c.envois);
    EXPECT_EQ(colle, c.colle);
    if (c.statut == std::string("Remplace.")) {
      EXPECT_EQ(pp.formats, utilisateur);  // pasted: the user's clipboard is back
    } else {
      EXPECT_EQ(pp.texte(), "La sélection.");  // left to paste by hand
      EXPECT_EQ(pp.restaurations, 0);
    }
  }
}

// Keys the user still holds after a second would make Ctrl+V another shortcut: none is sent.
TEST_F(PasteBack, KeysStillHeldSendNoPaste) {
  clavier.touches_tenues = true;
  for (bool a_cote : {false, true}) {
    SCOPED_TRACE(a_cote);
    clavier.envois.clear();
    fenetres.avant = AUTRE;
    primaire.a_cote = a_cote;
    primaire.proprietaire = EDITEUR;
    primaire.texte = "la selection";
    EXPECT_EQ(remplacer_selection(bureau, capturee, "résultat"), "Copie, colle avec Ctrl+V");
    EXPECT_EQ(clavier.envois, (std::vector<std::string>{"relacher"}));
    EXPECT_TRUE(colle.empty());
    EXPECT_EQ(pp.texte(), "résultat");
    EXPECT_EQ(pp.restaurations, 0);
  }
}

TEST_F(PasteBack, AWriteDuringThePasteIsKept) {
  clavier.sur_ctrl = [this](char l) {
    if (l == 'C' && !selection.empty()) pp.ecrit_par_autre(selection);
    if (l != 'V') return;
    ++pp.servies;
    selection.clear();
    pp.ecrit_par_autre("copié par l'appli");
  };
  EXPECT_EQ(remplacer_selection(bureau, capturee, "résultat"), "Remplace.");
  EXPECT_EQ(pp.restaurations, 0);
  EXPECT_EQ(pp.texte(), "copié par l'appli");
}

TEST_F(PasteBack, FocusLateOrRefusedLeavesTheTextToPasteByHand) {
  struct Cas {
    const char* nom;
    std::optional<std::chrono::milliseconds> devant_apres;  // none: never
    bool refus;
    bool colle;
  };
  for (const Cas& c : {Cas{"a temps", 480ms, false, true}, Cas{"au dernier controle", 500ms, false, true},
                       Cas{"trop tard", 520ms, false, false}, Cas{"jamais", std::nullopt, false, false},
                       Cas{"refus", std::nullopt, true, false}}) {
    SCOPED_TRACE(c.nom);
    colle.clear();
    selection = "la selection";
    clavier.envois.clear();
    horloge.ecoule = 0ms;
    fenetres.avant = AUTRE;
    fenetres.refuser_activation = c.refus;
    fenetres.sur_activer = [](plateforme::IdFenetre) {};
    horloge.a_chaque_pas = [&](auto t) {
      if (c.devant_apres && t == *c.devant_apres) fenetres.avant = EDITEUR;
    };
    auto statut = remplacer_selection(bureau, capturee, "résultat");
    EXPECT_EQ(statut, c.colle ? "Remplace." : "Copie, colle avec Ctrl+V");
    EXPECT_EQ(!colle.empty(), c.colle);
    if (!c.colle) {
      EXPECT_TRUE(clavier.envois.empty());
      EXPECT_EQ(pp.texte(), "résultat");  // stays on the clipboard
    }
  }
}

TEST_F(PasteBack, WindowsThatGetNoKeys) {
  struct Cas {
    GenreFenetre genre;
    plateforme::IdFenetre cible;
    const char* statut;
  };
  for (const Cas& c : {Cas{GenreFenetre::MotDePasse, EDITEUR, "Copie, colle avec Ctrl+V"},
                       Cas{GenreFenetre::Administrateur, EDITEUR, "Copie, colle avec Ctrl+V"},
                       Cas{GenreFenetre::Terminal, EDITEUR, STATUT_COPIE_TERMINAL},
                       Cas{GenreFenetre::Lisible, 0, "Copie, colle avec Ctrl+V"}}) {
    SCOPED_TRACE(c.statut);
    FENETRE_CIBLE = c.cible;
    capturee->genre = c.genre;
    EXPECT_EQ(remplacer_selection(bureau, capturee, "résultat"), c.statut);
    EXPECT_TRUE(clavier.envois.empty());
    EXPECT_TRUE(fenetres.activations.empty());
    EXPECT_EQ(pp.texte(), "résultat");
  }
}

TEST_F(PasteBack, EmptyBlankAndUncapturedResults) {
  EXPECT_EQ(remplacer_selection(bureau, capturee, ""), "Rien à remplacer.");
  EXPECT_EQ(remplacer_selection(bureau, capturee, "  \n"), "Rien à coller.");
  EXPECT_EQ(pp.formats, utilisateur);
  EXPECT_EQ(remplacer_selection(bureau, std::nullopt, "  "), "Copie, colle avec Ctrl+V");
  EXPECT_EQ(pp.texte(), "  ");
  setenv("XDG_SESSION_TYPE", " WAYLAND  ", 1);
  EXPECT_EQ(remplacer_selection(bureau, std::nullopt, "a"), "Copie, puis colle avec Ctrl+V");
  EXPECT_TRUE(clavier.envois.empty());
}

TEST_F(PasteBack, ClipboardFailures) {
  pp.indisponible = "pas de serveur";
  EXPECT_EQ(remplacer_selection(bureau, capturee, "a"), "Presse-papiers indisponible.");
  EXPECT_EQ(remplacer_selection(bureau, std::nullopt, "a"), "Presse-papiers indisponible : pas de serveur");
  std::string statut;
  EXPECT_FALSE(copier_texte(bureau, statut, "a"));
  EXPECT_EQ(statut, "Presse-papiers indisponible : pas de serveur");
  EXPECT_TRUE(clavier.envois.empty());
}

TEST(ServeurAffichage, FromTheEnvironment) {
  struct Cas {
    const char* session;
    const char* wayland;
    const char* display;
    ServeurAffichage attendu;
  };
  for (const Cas& c : {Cas{"x11", "wayland-0", nullptr, ServeurAffichage::X11},
                       Cas{" WAYLAND ", nullptr, ":0", ServeurAffichage::Wayland},
                       Cas{"tty", "wayland-0", ":0", ServeurAffichage::Wayland},
                       Cas{nullptr, "   ", ":0", ServeurAffichage::X11},
                       Cas{nullptr, nullptr, " ", ServeurAffichage::Aucun}}) {
    auto fixer = [](const char* n, const char* v) { v ? setenv(n, v, 1) : unsetenv(n); };
    fixer("XDG_SESSION_TYPE", c.session);
    fixer("WAYLAND_DISPLAY", c.wayland);
    fixer("DISPLAY", c.display);
    EXPECT_EQ(serveur_affichage(), c.attendu);
  }
}

}  // namespace
}  // namespace vartel::coquille
