// Shortcut texts, registration decisions and panel keys, over the shortcut double.
#include "gestes/raccourcis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "gestes/touches_panneau.h"
#include "vartel/ecrans/captures_raccourcis.h"
#include "vartel/essais/diagnostics.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/test/doubles_bureau.h"

namespace vartel::coquille {
namespace {

using namespace plateforme;
namespace t = plateforme::test;

// Builds a shortcut from modifier bits, then key code. Key events take the same values in another
// order: code, pressed flag, modifiers.
Raccourci rc(std::uint8_t m, const char* touche) { return {m, touche}; }
// The three modifiers that all five default gesture shortcuts share, so rc(CAS, "KeyC") is
// corriger's default and displays as Ctrl+Alt+Shift+C.
constexpr std::uint8_t CAS = MOD_CTRL | MOD_ALT | MOD_SHIFT;

// Reads each text and compares its display form. Modifiers and key names may differ in case or
// alias (control, CmdOrCtrl, option, esc), yet the display comes out in one fixed order:
// shift+control+alt+KeyK gives Ctrl+Alt+Shift+K.
TEST(TexteRaccourci, ReadForms) {
  struct Cas {
    const char* texte;
    std::optional<const char*> affiche;  // none: does not read
  };
  // The refused texts mark the limits of the syntax: spaces are accepted around a plus sign but
  // not before a lone F5, the key must come last, and exactly one key is required, so
  // shift+control and KeyA+KeyB both fail.
  for (const Cas& c : {
           Cas{"shift+control+alt+KeyK", "Ctrl+Alt+Shift+K"},
           Cas{"CTRL + ALT + t", "Ctrl+Alt+T"},
           Cas{"control+Enter", "Ctrl+Enter"},
           Cas{"shift+Escape", "Shift+Escape"},
           Cas{"F5", "F5"},
           Cas{"alt+meta+Digit7", "Alt+Super+7"},
           Cas{"alt+5", "Alt+5"},
           Cas{"CmdOrCtrl+option+esc", "Ctrl+Alt+Escape"},
           Cas{"c", "C"},
           Cas{" F5", std::nullopt},
           Cas{"control+", std::nullopt},
           Cas{"shift+control", std::nullopt},
           Cas{"KeyC+shift", std::nullopt},
           Cas{"KeyA+KeyB", std::nullopt},
           Cas{"", std::nullopt},
           Cas{"control++KeyC", std::nullopt},
           Cas{"control+Pomme", std::nullopt},
       }) {
    SCOPED_TRACE(c.texte);
    auto r = lire_raccourci(c.texte);
    // An assertion rather than an expectation, because the display comparison below dereferences
    // both optionals and needs them to agree. A mismatch also ends the test, leaving the later
    // cases unrun.
    ASSERT_EQ(r.has_value(), c.affiche.has_value());
    if (r) {
      EXPECT_EQ(texte_raccourci(*r), *c.affiche);
    }
  }
  // The stored form has its own fixed order, shift, control, alt, meta, and uses key codes: K
  // becomes KeyK and 7 becomes Digit7. It differs from the display order, where Ctrl comes first,
  // so the two texts are not interchangeable.
  EXPECT_EQ(ecrire_raccourci(*lire_raccourci("CTRL+ALT+SHIFT+K")), "shift+control+alt+KeyK");
  EXPECT_EQ(ecrire_raccourci(*lire_raccourci("meta+alt+7")), "alt+meta+Digit7");
}

// A gesture takes its shortcut from the settings when the text there reads, and its default
// otherwise. The unreadable "control+" therefore leaves reformuler on Ctrl+Alt+Shift+R instead of
// without a shortcut.
TEST(TexteRaccourci, GestureDefaultsAndSettings) {
  std::map<std::string, std::string> aucun;
  std::vector<std::string> affiches;
  for (Geste g : {Geste::corriger, Geste::traduire, Geste::reformuler, Geste::image, Geste::question})
    affiches.push_back(texte_raccourci(raccourci_geste(g, aucun)));
  EXPECT_EQ(affiches, (std::vector<std::string>{"Ctrl+Alt+Shift+C", "Ctrl+Alt+Shift+T", "Ctrl+Alt+Shift+R",
                                                "Ctrl+Alt+Shift+I", "Ctrl+Alt+Shift+E"}));
  std::map<std::string, std::string> reglages = {{"traduire", "CTRL + ALT + t"}, {"reformuler", "control+"}};
  EXPECT_EQ(texte_raccourci(raccourci_geste(Geste::traduire, reglages)), "Ctrl+Alt+T");
  EXPECT_EQ(texte_raccourci(raccourci_geste(Geste::reformuler, reglages)), "Ctrl+Alt+Shift+R");
}

// A registry wired to the fake system. The registry owns the fake and `systeme` only borrows it,
// to script refusals, simulate presses and read the call log, so it is valid only while
// registre.gestionnaire keeps that object. The channel `c` carries the fake's presses to the
// tests.
struct Registre : ::testing::Test {
  std::pair<Emetteur<PressionRaccourci>, Recepteur<PressionRaccourci>> c = canal<PressionRaccourci>();
  t::RaccourcisFactices* systeme = nullptr;
  RegistreRaccourcis registre;
  FileRaccourcis en_attente;
  void SetUp() override {
    auto f = std::make_unique<t::RaccourcisFactices>(c.first);
    // The raw pointer has to be taken before the move on the next line empties `f`.
    systeme = f.get();
    registre.gestionnaire = std::move(f);
  }
};

// Follows a press the whole way: the fake sends the shortcut's identifier through the channel, and
// the registry maps it back to the gesture holding it. An identifier that no gesture registered
// gives no gesture rather than a wrong one.
TEST_F(Registre, StartUpRegistersTheDefaultsAndPressesMapToGestures) {
  vartel::essais::DiagnosticsEcoutes err;
  enregistrer_raccourcis_depart(registre, {});
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(systeme->enregistres.size(), 5u);
  ASSERT_TRUE(systeme->presser(rc(CAS, "KeyE")));
  auto p = c.second.essayer_recevoir();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(geste_de_pression(registre, *p), Geste::question);
  EXPECT_EQ(geste_de_pression(registre, {rc(CAS, "KeyZ").identifiant()}), std::nullopt);
}

// Registering a gesture again with the shortcut it already holds succeeds without releasing and
// retaking it. The log is cleared after the first registration so that only the repeat is
// measured.
TEST_F(Registre, SameShortcutAgainMakesNoSystemCall) {
  ASSERT_TRUE(enregistrer_raccourci(registre, Geste::corriger, rc(CAS, "KeyC")).ok());
  systeme->appels.clear();
  EXPECT_TRUE(enregistrer_raccourci(registre, Geste::corriger, rc(CAS, "KeyC")).ok());
  EXPECT_TRUE(systeme->appels.empty());
}

// The conflict between gestures is settled from the registry's own map before the system is asked.
// That is why the call log stays empty and traduire keeps its T shortcut, with nothing to restore.
TEST_F(Registre, ShortcutOfAnotherGestureIsRefusedAndNothingChanges) {
  ASSERT_TRUE(enregistrer_raccourci(registre, Geste::corriger, rc(CAS, "KeyC")).ok());
  ASSERT_TRUE(enregistrer_raccourci(registre, Geste::traduire, rc(CAS, "KeyT")).ok());
  systeme->appels.clear();
  auto r = enregistrer_raccourci(registre, Geste::traduire, rc(CAS, "KeyC"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "Ctrl+Alt+Shift+C est déjà pris par Corriger la sélection");
  EXPECT_TRUE(systeme->appels.empty());
  EXPECT_EQ(registre.carte.at(Geste::traduire), rc(CAS, "KeyT"));
}

// When the system itself refuses, the old shortcut has already been released, so it must be
// registered again. Without that last step the gesture would be left with no working shortcut
// although the map still listed one.
TEST_F(Registre, RefusedNewShortcutLeavesThePreviousOneWorking) {
  ASSERT_TRUE(enregistrer_raccourci(registre, Geste::corriger, rc(CAS, "KeyC")).ok());
  systeme->pris_ailleurs.insert(rc(MOD_CTRL, "KeyK").identifiant());
  systeme->appels.clear();
  auto r = enregistrer_raccourci(registre, Geste::corriger, rc(MOD_CTRL, "KeyK"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "Ctrl+K refusé : HotKey already registered: control+KeyK (déjà pris par une autre app ?)");
  // In the log a minus is a release and a plus a registration attempt, including the refused one:
  // release C, try Ctrl+K, take C back.
  EXPECT_EQ(systeme->appels, (std::vector<std::string>{"-shift+control+alt+KeyC", "+control+KeyK",
                                                       "+shift+control+alt+KeyC"}));
  EXPECT_TRUE(systeme->presser(rc(CAS, "KeyC")));
  EXPECT_EQ(registre.carte.at(Geste::corriger), rc(CAS, "KeyC"));
}

// Two kinds of refusal in one start: traduire asks for the combination corriger has already taken,
// and another program holds reformuler's default. Neither stops the remaining gestures. Each
// message is printed on its own line and stored under its gesture.
TEST_F(Registre, StartUpRefusalsArePrintedAndKeptForTheSettingsScreen) {
  systeme->pris_ailleurs.insert(rc(CAS, "KeyR").identifiant());
  vartel::essais::DiagnosticsEcoutes err;
  enregistrer_raccourcis_depart(registre, {{"traduire", "shift+control+alt+KeyC"}});
  std::string doublon = "Ctrl+Alt+Shift+C est déjà pris par Corriger la sélection";
  std::string refus = "Ctrl+Alt+Shift+R refusé : HotKey already registered: shift+control+alt+KeyR (déjà pris par une autre app ?)";
  EXPECT_EQ(err.str(), doublon + "\n" + refus + "\n");
  EXPECT_EQ(registre.erreurs.copie(), (std::map<Geste, std::string>{{Geste::traduire, doublon}, {Geste::reformuler, refus}}));
  // A gesture refused at start-up stays unregistered; it does not fall back to its own default,
  // here Ctrl+Alt+Shift+T.
  EXPECT_FALSE(registre.carte.count(Geste::traduire));
}

// Each queued change is tried on its own, and its outcome updates that gesture's error: success
// erases an old one, as for image, and failure records the new one. A refusal does not block the
// changes queued after it.
TEST_F(Registre, PendingChangesAreAppliedInOrderWithTheirOutcomes) {
  ASSERT_TRUE(enregistrer_raccourci(registre, Geste::corriger, rc(CAS, "KeyC")).ok());
  registre.erreurs.fixer(Geste::image, "ancienne erreur");
  en_attente.poster({Geste::image, rc(MOD_CTRL, "F1")});
  en_attente.poster({Geste::traduire, rc(CAS, "KeyC")});
  // A key name the system does not know. The display form drops the Key prefix, hence Ctrl+Foo in
  // the expected message, while the system's own text keeps KeyFoo.
  en_attente.poster({Geste::question, rc(MOD_CTRL, "KeyFoo")});
  appliquer_changements_en_attente(&registre, en_attente);
  auto erreurs = registre.erreurs.copie();
  EXPECT_FALSE(erreurs.count(Geste::image));
  EXPECT_EQ(erreurs.at(Geste::traduire), "Ctrl+Alt+Shift+C est déjà pris par Corriger la sélection");
  EXPECT_EQ(erreurs.at(Geste::question), "Ctrl+Foo refusé : Unknown VKCode for KeyFoo (déjà pris par une autre app ?)");
  EXPECT_EQ(registre.carte.at(Geste::image), rc(MOD_CTRL, "F1"));

  en_attente.poster({Geste::image, rc(MOD_CTRL, "F2")});
  // The queue is emptied even without a registry, so the F2 change cannot resurface at a later
  // call; image keeps F1.
  appliquer_changements_en_attente(nullptr, en_attente);  // no registry: dropped
  EXPECT_TRUE(en_attente.prendre_tout().empty());
  EXPECT_EQ(registre.carte.at(Geste::image), rc(MOD_CTRL, "F1"));
}

// The starting state crosses two gestures: corriger on Ctrl+K, traduire on corriger's default. The
// reset releases everything first and then registers the five defaults, so the order of the
// gestures no longer matters.
TEST_F(Registre, DefaultsComeBackAsOneBatchEvenWhenAnotherGestureHeldOne) {
  // traduire holds corriger's default: one by one, corriger's would be refused.
  ASSERT_TRUE(enregistrer_raccourci(registre, Geste::corriger, rc(MOD_CTRL, "KeyK")).ok());
  ASSERT_TRUE(enregistrer_raccourci(registre, Geste::traduire, rc(CAS, "KeyC")).ok());
  en_attente.poster_defauts();
  appliquer_changements_en_attente(&registre, en_attente);
  EXPECT_TRUE(registre.erreurs.copie().empty());
  EXPECT_EQ(registre.carte.at(Geste::corriger), rc(CAS, "KeyC"));
  EXPECT_EQ(registre.carte.at(Geste::traduire), rc(CAS, "KeyT"));
  EXPECT_EQ(registre.carte.size(), 5u);
  EXPECT_EQ(systeme->enregistres.size(), 5u);
  // The old Ctrl+K must be gone from the system too, not just from the map, or it would go on
  // firing.
  EXPECT_FALSE(systeme->presser(rc(MOD_CTRL, "KeyK")));
  EXPECT_TRUE(systeme->presser(rc(CAS, "KeyC")));
}

// One frame of input holding a single key event, a press unless told otherwise.
std::vector<EvenementTouche> touche(const char* code, std::uint8_t m, bool presse = true) {
  return {{code, presse, m}};
}

// The default keys are looser than configured ones. By default Enter validates with Ctrl or with
// Shift, and Escape closes even with Ctrl and Alt held. A configured key needs exactly its
// modifiers: with control+Enter set, Ctrl+Shift+Enter does nothing. A release never counts as a
// press.
TEST(TouchesPanneau, ValidateAndClose) {
  auto defaut = lire_touches_panneau(std::nullopt, std::nullopt);
  auto reglees = lire_touches_panneau(std::string("control+Enter"), std::string("shift+Escape"));
  auto illisibles = lire_touches_panneau(std::string("control+"), std::string(""));
  // A key setting that cannot be read, such as "control+", acts like an absent one, so a damaged
  // setting still leaves the panel usable from the keyboard.
  EXPECT_EQ(illisibles, defaut);
  struct Cas {
    const TouchesPanneau* touches;
    std::vector<EvenementTouche> evenements;
    bool valide, ferme;
  };
  for (const Cas& c : {
           Cas{&defaut, touche("Enter", MOD_CTRL), true, false},
           Cas{&defaut, touche("Enter", MOD_SHIFT), true, false},
           Cas{&defaut, touche("Enter", 0), false, false},
           Cas{&defaut, touche("Enter", MOD_ALT), false, false},
           Cas{&defaut, touche("Enter", MOD_CTRL, false), false, false},
           Cas{&defaut, touche("Escape", MOD_CTRL | MOD_ALT), false, true},
           Cas{&reglees, touche("Enter", MOD_CTRL), true, false},
           Cas{&reglees, touche("Enter", 0), false, false},
           Cas{&reglees, touche("Enter", MOD_SHIFT), false, false},
           Cas{&reglees, touche("Enter", MOD_CTRL | MOD_SHIFT), false, false},
           Cas{&reglees, touche("Escape", 0), false, false},
           Cas{&reglees, touche("Escape", MOD_SHIFT), false, true},
       }) {
    EXPECT_EQ(touche_valider_pressee(c.evenements, *c.touches), c.valide);
    EXPECT_EQ(touche_fermer_pressee(c.evenements, *c.touches), c.ferme);
  }
}

// A shortcut on NumpadEnter is matched by a plain Enter event. F13 and Space fail even against an
// identical shortcut, because matching covers only the keys the panel recognises.
TEST(TouchesPanneau, OnlyPanelKeysMatch) {
  EXPECT_TRUE(raccourci_presse(touche("Enter", MOD_CTRL), rc(MOD_CTRL, "NumpadEnter")));
  EXPECT_TRUE(raccourci_presse(touche("F12", 0), rc(0, "F12")));
  EXPECT_TRUE(raccourci_presse(touche("Digit4", MOD_ALT), rc(MOD_ALT, "Digit4")));
  EXPECT_FALSE(raccourci_presse(touche("F13", 0), rc(0, "F13")));
  EXPECT_FALSE(raccourci_presse(touche("Space", 0), rc(0, "Space")));
  // The release of KeyA is skipped and the nameless press is captured, although KeyB, a named
  // press, follows in the same frame.
  std::vector<EvenementTouche> trame = {{"KeyA", false, 0}, {"", true, 0}, {"KeyB", true, MOD_CTRL}};
  auto capture = capturer_raccourci(trame);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->code, "");  // the first press, even without a name
  EXPECT_FALSE(capturer_raccourci(touche("KeyA", 0, false)));
}

}  // namespace
}  // namespace vartel::coquille

namespace vartel::coquille {
namespace {

// Checks each change in two places: the settings file, reread from disk, and the queue that feeds
// the registry. Gesture shortcuts go to both; the panel's validate and close keys are only stored,
// so the queue holds one entry after three changes.
TEST(ReglagesRaccourcis, CapturedShortcutsAndTheResetAreStoredAndPosted) {
  namespace fs = std::filesystem;
  const vartel::essais::DossierTemporaire temporaire;
  const fs::path dossier = temporaire.chemin() / "donnees";  // made by the first change
  MagasinReglages reglages(dossier);
  FileRaccourcis file;
  // A setting made beforehand, to show that later changes merge into the stored map instead of
  // replacing it.
  reglages.modifier([](Reglages& r) { r.raccourcis["traduire"] = "control+KeyK"; });

  poser_raccourci_geste(reglages, file, Geste::corriger, {MOD_CTRL | MOD_SHIFT, "KeyC"});
  // The flag picks the key: true for validate, false for close. Passing no shortcut, as further
  // down, removes the stored key.
  poser_touche_panneau(reglages, true, Raccourci{MOD_CTRL, "Enter"});
  poser_touche_panneau(reglages, false, Raccourci{MOD_SHIFT, "Escape"});
  auto sur_disque = [&] { return *lire_reglages(*plateforme::lire_fichier_regulier(dossier / "reglages.json", 1 << 20)); };
  Reglages lu = sur_disque();
  EXPECT_EQ(lu.raccourcis, (std::map<std::string, std::string>{{"corriger", "shift+control+KeyC"},
                                                               {"traduire", "control+KeyK"}}));
  EXPECT_EQ(lu.touche_valider, "control+Enter");
  EXPECT_EQ(lu.touche_fermer, "shift+Escape");
  // Taking the entries also empties the queue, so the five counted after the reset come from the
  // reset alone.
  auto postes = file.prendre_tout();
  ASSERT_EQ(postes.size(), 1u);
  EXPECT_EQ(postes[0].geste, Geste::corriger);
  EXPECT_FALSE(postes[0].liberer_tout_avant);

  poser_touche_panneau(reglages, false, std::nullopt);
  EXPECT_EQ(sur_disque().touche_fermer, std::nullopt);

  retablir_raccourcis_par_defaut(reglages, file);
  lu = sur_disque();
  EXPECT_TRUE(lu.raccourcis.empty());
  EXPECT_EQ(lu.touche_valider, std::nullopt);
  postes = file.prendre_tout();
  ASSERT_EQ(postes.size(), 5u);
  EXPECT_TRUE(postes[0].liberer_tout_avant);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(postes[i].raccourci, raccourci_defaut(static_cast<Geste>(i)));
    // Only the first entry asks for everything to be released. On a later entry the same request
    // would drop the defaults registered just before it.
    EXPECT_EQ(postes[i].liberer_tout_avant, i == 0);
  }
}

// The settings screen's panel-key capture, given the panel's own predicates: whatever it
// accepts, no single press then both validates and closes.
TEST(TouchesPanneau, CaptureChecksAgainstThePanelsOwnPredicates) {
  ecrans::TableRaccourcis table;
  for (std::size_t g = 0; g < 5; ++g) {
    table.libelles[g] = libelle_geste(static_cast<Geste>(g));
    table.actuels[g] = raccourci_defaut(static_cast<Geste>(g));
  }
  table.texte = texte_raccourci;
  // Serves twice: each shortcut is a candidate for capture, then a press tried against the keys
  // that result. It mixes the default keys, near variants with other modifiers, and unrelated
  // keys.
  const std::vector<Raccourci> essais = {
      {0, "F5"}, {MOD_SHIFT, "Enter"}, {MOD_CTRL | MOD_ALT, "Enter"}, {MOD_ALT, "Enter"}, {MOD_SHIFT, "Escape"},
      {MOD_CTRL, "Escape"}, {MOD_CTRL, "KeyK"}, {MOD_CTRL | MOD_SHIFT, "Enter"}};
  // Three starting points: both keys at their defaults, validate moved to Alt+Enter, and close
  // moved to Ctrl+K.
  for (const auto& [valider, fermer] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {std::nullopt, std::nullopt}, {"alt+Enter", std::nullopt}, {std::nullopt, "control+KeyK"}}) {
    const TouchesPanneau touches = lire_touches_panneau(valider, fermer);
    auto presse = [](const Raccourci& r) { return std::vector<EvenementTouche>{{r.touche, true, r.modificateurs}}; };
    auto valider_declenche = [&](const Raccourci& r) { return touche_valider_pressee(presse(r), touches); };
    auto fermer_declenche = [&](const Raccourci& r) { return touche_fermer_pressee(presse(r), touches); };
    for (const Raccourci& candidat : essais) {
      for (bool pour_fermer : {true, false}) {
        // The check is crossed: a candidate for closing is tested against the validate predicate,
        // and the reverse. Both lambdas are wrapped in std::function because their types differ
        // and the conditional needs a common one.
        auto issue = ecrans::decider_capture_touche(candidat, table, pour_fermer ? std::function(valider_declenche)
                                                                                 : std::function(fermer_declenche));
        if (issue.genre != ecrans::IssueCapture::Genre::Acceptee) continue;
        // Applies the accepted capture to a copy, so that every candidate is judged from the same
        // starting keys.
        TouchesPanneau apres = touches;
        (pour_fermer ? apres.fermer : apres.valider) = issue.combinaison;
        for (const Raccourci& p : essais)
          EXPECT_FALSE(touche_valider_pressee(presse(p), apres) && touche_fermer_pressee(presse(p), apres))
              << texte_raccourci(candidat) << (pour_fermer ? " pour fermer" : " pour valider") << " / "
              << texte_raccourci(p);
      }
    }
  }
  // Shift+Enter closes only once validate is something else.
  const TouchesPanneau defaut = lire_touches_panneau(std::nullopt, std::nullopt);
  const TouchesPanneau alt = lire_touches_panneau("alt+Enter", std::nullopt);
  // Decides whether Shift+Enter may become the close key under the given panel keys. With the
  // defaults it already validates, so it is refused; with validate on Alt+Enter it triggers
  // nothing and is accepted.
  auto refus = [&](const TouchesPanneau& t) {
    return ecrans::decider_capture_touche({MOD_SHIFT, "Enter"}, table, [&](const Raccourci& r) {
             return touche_valider_pressee({{r.touche, true, r.modificateurs}}, t);
           }).genre;
  };
  EXPECT_EQ(refus(defaut), ecrans::IssueCapture::Genre::Refusee);
  EXPECT_EQ(refus(alt), ecrans::IssueCapture::Genre::Acceptee);
}

}  // namespace
}  // namespace vartel::coquille
