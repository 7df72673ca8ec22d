// The desktop facilities and the gestures on a real X server: each test starts its own
// Xvfb (and openbox where windows are activated), real X programs, xdotool and xclip.
//
// Sections: fixture; shortcuts; clipboard; selection and paste-back; windows and capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "gestes/coller.h"
#include "gestes/gestes.h"
#include "gestes/raccourcis.h"
#include "gestes/selection.h"
#include "vartel/essais/diagnostics.h"
#include "vartel/plateforme/capture_bureau.h"
#include "vartel/plateforme/test/bureau_essai.h"

namespace vartel::coquille {
namespace {

using namespace std::chrono_literals;
using namespace plateforme;
using namespace plateforme::test;

// --- Fixture ---

struct ClientEssai {
  std::unique_ptr<ProgrammeEssai> programme;
  std::filesystem::path journal;
  // Stays 0 when the client's first journal line gives no window, so a wait for this window to
  // come in front cannot succeed by matching a real one.
  IdFenetre fenetre = 0;
  std::string lignes() const { return lire_fichier_essai(journal); }
  // A newline is put before the journal and on both sides of the line looked for, so only a whole,
  // finished line counts. The first line can match too, and "copie" is not found inside a longer
  // line that merely contains it.
  bool a_note(const std::string& ligne) const { return ("\n" + lignes()).find("\n" + ligne + "\n") != std::string::npos; }
};

// The X server is the first member: it outlives every connection of the tests.
struct BureauX : ::testing::Test {
  // Under the test runner's 120 s, whatever the waits of the test.
  BudgetAttentes budget{100s};
  std::unique_ptr<ServeurXEssai> x;
  DossierEssai dossier;
  // Holds the programs that must live on after the helper that started them, such as the xclip
  // that serves the clipboard. Its size also numbers the clipboard files.
  std::vector<std::unique_ptr<ProgrammeEssai>> programmes;

  void SetUp() override {
    x = ServeurXEssai::demarrer();
    ASSERT_TRUE(x) << "Xvfb ne démarre pas";
  }

  // Starts the text client and waits until its journal opens with "pret 0x", the sign that its
  // window exists. The checks are EXPECT and not ASSERT because gtest's fatal assertions need a
  // function that returns void.
  ClientEssai client(const std::string& nom, std::vector<std::string> options = {}) {
    ClientEssai c;
    c.journal = dossier.chemin() / (nom + ".journal");
    std::vector<std::string> argv = {CLIENT_TEXTE, c.journal.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    c.programme = ProgrammeEssai::lancer(argv);
    EXPECT_TRUE(attendre_que([&] { return c.lignes().rfind("pret 0x", 0) == 0; }))
        << nom << " ne démarre pas sur " << x->affichage() << "\n"
        << executer_essai({"xwininfo", "-root", "-tree"}).sortie << executer_essai({"xprop", "-root"}).sortie;
    auto l = c.lignes();
    // "pret " is 5 characters, so "pret 0x400001" leaves "0x400001", which base 16 accepts with
    // its prefix, and the parse stops at the end of the line. The length test keeps substr and
    // stoul from throwing when the client wrote nothing.
    if (l.size() > 5) c.fenetre = std::stoul(l.substr(5), nullptr, 16);
    return c;
  }

  // The ASSERT leaves this helper only: a failed xdotool marks the test as failed, but the caller
  // goes on with its next line.
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(executer_essai(args).code, 0);
  }

  // The user's clipboard, held by xclip until something else takes it.
  void presse_papiers_utilisateur(PressePapiers& pp, const std::string& type, const std::string& octets) {
    // Each call adds one program to the list, so the number changes from call to call:
    // utilisateur-0, then utilisateur-1 if nothing else was added. A second clipboard does not
    // overwrite the file of the first.
    auto fichier = dossier.chemin() / ("utilisateur-" + std::to_string(programmes.size()));
    ecrire_fichier_essai(fichier, octets);
    // Read before xclip starts. Read afterwards, it could already include xclip's taking of the
    // clipboard, and the wait below would look for a change that had already happened.
    auto avant = pp.numero_sequence();
    // With -quiet xclip stays in the foreground, so the process held here is the one that owns the
    // clipboard. X keeps no copy of the data: it is there as long as its owner answers.
    programmes.push_back(
        ProgrammeEssai::lancer({"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", fichier.string()}));
    ASSERT_TRUE(attendre_que([&] { return pp.numero_sequence() != avant; })) << "xclip ne prend pas le presse-papiers";
  }

  // Asks from another process, so the answer goes through the X server as it would for an ordinary
  // program, and not through the state of the clipboard object under test.
  std::string xclip_sortie(const std::string& type) {
    return executer_essai({"xclip", "-selection", "clipboard", "-t", type, "-o"}).sortie;
  }
};

std::string octets_aleatoires(std::size_t n) {
  // The fixed seed gives the same bytes at each call, so a failure can be reproduced. A shorter
  // result is the start of a longer one: 2000 bytes are the first 2000 of 5000. Zero bytes can
  // occur, which std::string keeps.
  std::mt19937 alea(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(alea());
  return s;
}

// --- Shortcuts ---

struct Raccourcis : BureauX {
  // The shortcuts object is given the sending end and pressions() reads the other. Declared before
  // g, the channel is destroyed after it.
  std::pair<Emetteur<PressionRaccourci>, Recepteur<PressionRaccourci>> c = canal<PressionRaccourci>();
  std::unique_ptr<RaccourcisGlobaux> g;
  void SetUp() override {
    BureauX::SetUp();
    auto r = creer_raccourcis_globaux(c.first, nullptr);
    ASSERT_TRUE(r.ok()) << r.erreur();
    g = std::move(r).valeur();
  }
  // The presses of the keys sent so far: a marker shortcut pressed after them comes in last,
  // once every key before it has been handled; those before the marker.
  std::vector<std::uint32_t> pressions() {
    // A test must not register Ctrl+Alt+Shift+B for itself: its presses would be taken for the
    // marker and left out of the result.
    const Raccourci balise{MOD_CTRL | MOD_ALT | MOD_SHIFT, "KeyB"};
    std::vector<std::uint32_t> ids;
    auto posee = g->enregistrer(balise);
    if (!posee.ok()) {
      // A nonfatal failure, since this function returns a value. The list is then empty, which a
      // test expecting no press would accept, so the failure has to be recorded here.
      ADD_FAILURE() << "balise Ctrl+Alt+Shift+B non enregistrée : " << posee.erreur();
      return ids;
    }
    xdotool({"key", "ctrl+alt+shift+b"});
    const auto fin = std::chrono::steady_clock::now() + 10s;
    bool arrivee = false;
    while (!arrivee && std::chrono::steady_clock::now() < fin) {
      auto p = c.second.recevoir_pendant(20ms);
      // A 20 ms wait without a press is not the end: the loop goes on until the marker arrives or
      // the 10 seconds are over.
      if (!p.ok()) continue;
      if (p->identifiant == balise.identifiant()) arrivee = true;
      else ids.push_back(p->identifiant);
    }
    EXPECT_TRUE(arrivee) << "la balise Ctrl+Alt+Shift+B n'est pas arrivée en 10 s";
    // Frees the marker so that the next call can register it again; several tests call this
    // function more than once.
    EXPECT_TRUE(g->desenregistrer(balise).ok());
    return ids;
  }
};

constexpr std::uint8_t CAS = MOD_CTRL | MOD_ALT | MOD_SHIFT;

TEST_F(Raccourcis, OnePressPerKeystrokeWhateverCapsLockAndNumLock) {
  Raccourci corriger{CAS, "KeyC"};
  ASSERT_TRUE(g->enregistrer(corriger).ok());
  auto client_devant = client("editeur");
  // The locks are switched on and not off again: the first round has none, the second Caps Lock,
  // the third both, and the rest of the test runs with both on. X counts the locks as modifiers
  // when it matches a grabbed key, so a grab for the three modifiers alone would miss the later
  // rounds.
  for (const char* verrou : {"", "Caps_Lock", "Num_Lock"}) {
    SCOPED_TRACE(verrou);
    if (*verrou) xdotool({"key", verrou});
    xdotool({"key", "ctrl+alt+shift+c"});
    EXPECT_EQ(pressions(), (std::vector<std::uint32_t>{corriger.identifiant()}));
  }
  // Without all the modifiers the key reaches the window in front, not us.
  xdotool({"key", "ctrl+alt+c"});
  EXPECT_TRUE(pressions().empty());
  // A key held down repeats, but counts once.
  xdotool({"keydown", "ctrl+alt+shift+c"});
  // The hold must outlast the delay before the X server starts to repeat a key. With a shorter one
  // the single press expected below would prove nothing about repeats.
  std::this_thread::sleep_for(900ms);
  xdotool({"keyup", "ctrl+alt+shift+c"});
  EXPECT_EQ(pressions().size(), 1u);
  // Released, the combination is free again.
  ASSERT_TRUE(g->desenregistrer(corriger).ok());
  xdotool({"key", "ctrl+alt+shift+c"});
  EXPECT_TRUE(pressions().empty());
}

TEST_F(Raccourcis, AnotherProgramHoldingTheCombinationGivesTheRefusal) {
  // The other program is played by a second shortcuts object with its own channel. It has to stay
  // alive to the end of the test, since its hold on the combination is what causes both refusals.
  auto autre_c = canal<PressionRaccourci>();
  auto autre = creer_raccourcis_globaux(autre_c.first, nullptr);
  ASSERT_TRUE(autre.ok());
  ASSERT_TRUE((*autre)->enregistrer({CAS, "KeyC"}).ok());

  auto r = g->enregistrer({CAS, "KeyC"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "HotKey already registered: shift+control+alt+KeyC");
  auto inconnue = g->enregistrer({CAS, "KeyÉ"});
  ASSERT_FALSE(inconnue.ok());
  EXPECT_EQ(inconnue.erreur(), "Unknown VKCode for KeyÉ");

  // g is moved into the registry and is empty from here on, so pressions() can no longer be used
  // in this test.
  RegistreRaccourcis registre{std::move(g), {}, {}};
  vartel::essais::DiagnosticsEcoutes err;
  enregistrer_raccourcis_depart(registre, {});
  EXPECT_EQ(err.str(),
            "Ctrl+Alt+Shift+C refusé : HotKey already registered: shift+control+alt+KeyC (déjà pris par une autre "
            "app ?)\n");
  // One refusal does not stop the start-up: four shortcuts are in the map, and the refused gesture
  // is recorded among the errors.
  EXPECT_EQ(registre.carte.size(), 4u);
  EXPECT_EQ(registre.erreurs.copie().count(Geste::corriger), 1u);
}

TEST_F(Raccourcis, AzertyKeepsThePhysicalKeys) {
  ASSERT_EQ(executer_essai({"setxkbmap", "fr"}).code, 0);
  Raccourci q{CAS, "KeyQ"};  // the key right of Tab, which types "a" in AZERTY
  ASSERT_TRUE(g->enregistrer(q).ok());
  // xdotool looks the letter up in the current layout. In AZERTY "a" is on the key that the code
  // calls KeyQ, so the shortcut fires; "q" is on KeyA, which nobody registered, so the second
  // press gives nothing.
  xdotool({"key", "ctrl+alt+shift+a"});
  EXPECT_EQ(pressions(), (std::vector<std::uint32_t>{q.identifiant()}));
  xdotool({"key", "ctrl+alt+shift+q"});
  EXPECT_TRUE(pressions().empty());
}

TEST_F(BureauX, StartUpRegistersTheGesturesAndPressesArriveAsGestures) {
  auto c = canal<PressionRaccourci>();
  auto ouvert = creer_raccourcis_globaux(c.first, nullptr);
  ASSERT_TRUE(ouvert.ok()) << ouvert.erreur();
  auto autre = std::move(ouvert).valeur();
  ASSERT_TRUE(autre->enregistrer({CAS, "KeyR"}).ok());  // another program holds reformuler's
  vartel::essais::DiagnosticsEcoutes err;
  // The setting changes the shortcut of traduire alone; question is still reached by
  // Ctrl+Alt+Shift+E below. Reformuler's default is already held, so it must be refused without
  // stopping the others.
  auto gestes = demarrer_gestes({{"traduire", "control+alt+KeyT"}}, nullptr);
  EXPECT_EQ(err.str(),
            "Ctrl+Alt+Shift+R refusé : HotKey already registered: shift+control+alt+KeyR (déjà pris par une autre "
            "app ?)\n");
  ASSERT_TRUE(gestes.registre);
  ASSERT_TRUE(gestes.pressions);
  EXPECT_EQ(gestes.registre->erreurs.copie().count(Geste::reformuler), 1u);
  EXPECT_TRUE(gestes.facilites->erreurs.empty());
  xdotool({"key", "ctrl+alt+t"});
  xdotool({"key", "ctrl+alt+shift+e"});
  std::vector<Geste> vus;
  EXPECT_TRUE(attendre_que([&] {
    // Each poll empties the channel and adds to the gestures seen by earlier polls. The wait ends
    // at two or more, so a surplus gesture received with them shows up in the comparison below,
    // which also checks their order.
    for (auto p = gestes.pressions->essayer_recevoir(); p.ok(); p = gestes.pressions->essayer_recevoir())
      if (auto g = geste_de_pression(*gestes.registre, *p)) vus.push_back(*g);
    return vus.size() >= 2;
  }));
  EXPECT_EQ(vus, (std::vector<Geste>{Geste::traduire, Geste::question}));
}

// --- Clipboard ---

struct PressePapiersX : BureauX {
  std::unique_ptr<PressePapiers> pp;
  void SetUp() override {
    BureauX::SetUp();
    auto r = creer_presse_papiers();
    ASSERT_TRUE(r.ok()) << r.erreur();
    pp = std::move(r).valeur();
  }
};

TEST_F(PressePapiersX, TextAndImageComeBackByteForByte) {
  std::string texte = "Ça marche : « déjà » €\n";
  presse_papiers_utilisateur(*pp, "UTF8_STRING", texte);
  auto lu = pp->lire_texte();
  ASSERT_TRUE(lu.ok()) << lu.erreur();
  EXPECT_EQ(lu->texte, texte);
  EXPECT_FALSE(lu->prive);

  auto copie = pp->sauver();
  ASSERT_TRUE(copie);
  EXPECT_TRUE(copie->complet);
  auto avant = pp->numero_sequence();
  ASSERT_TRUE(pp->ecrire_texte("à coller", true).ok());
  EXPECT_NE(pp->numero_sequence(), avant);
  EXPECT_EQ(xclip_sortie("UTF8_STRING"), "à coller");
  // STRING is Latin-1 by the X conventions, so "à" must come out as the single byte E0, where
  // UTF8_STRING gives the two bytes C3 A0.
  EXPECT_EQ(xclip_sortie("STRING"), "\xe0 coller");
  // The second argument of ecrire_texte asked for this mark, by which clipboard managers that know
  // it leave the text out of their history.
  EXPECT_EQ(xclip_sortie("x-kde-passwordManagerHint"), "secret");
  ASSERT_TRUE(pp->restaurer(*copie).ok());
  EXPECT_EQ(xclip_sortie("UTF8_STRING"), texte);

  // A PNG signature followed by random bytes is no valid image, so the test passes only if the
  // bytes are handed over without being decoded.
  std::string png = "\x89PNG\r\n\x1a\n" + octets_aleatoires(5000);
  presse_papiers_utilisateur(*pp, "image/png", png);
  auto image = pp->lire_image_png();
  ASSERT_TRUE(image.ok() && *image);
  EXPECT_EQ(std::string((*image)->begin(), (*image)->end()), png);
  copie = pp->sauver();
  ASSERT_TRUE(copie);
  ASSERT_TRUE(pp->ecrire_texte("autre chose").ok());
  // With text alone on the clipboard the read itself succeeds and holds no image, which is a
  // different answer from a failed read.
  EXPECT_FALSE(*pp->lire_image_png());
  ASSERT_TRUE(pp->restaurer(*copie).ok());
  EXPECT_EQ(xclip_sortie("image/png"), png);
  EXPECT_NE(xclip_sortie("TARGETS").find("image/png"), std::string::npos);
}

TEST_F(PressePapiersX, LargeDataTravelsInChunksBothWays) {
  // 3 << 20 is 3,145,728 bytes, large enough for the owner to send it by INCR, the X protocol's
  // transfer in pieces, instead of in one property.
  std::string gros = octets_aleatoires(3u << 20);
  presse_papiers_utilisateur(*pp, "application/x-essai", gros);
  auto copie = pp->sauver();  // read from xclip by INCR
  ASSERT_TRUE(copie);
  // xclip also answers TARGETS, the list of its types. That list must not be saved as if it were a
  // format of the user's, so one entry is expected.
  ASSERT_EQ(copie->formats.size(), 1u);
  EXPECT_EQ(copie->formats[0].octets.size(), gros.size());
  ASSERT_TRUE(pp->ecrire_texte("petit").ok());
  ASSERT_TRUE(pp->restaurer(*copie).ok());
  EXPECT_EQ(xclip_sortie("application/x-essai"), gros);  // served by INCR
}

TEST_F(PressePapiersX, EmptyClipboardCopiesAsEmptyAndComesBackEmpty) {
  // Nothing owns the clipboard on a fresh server. The copy still exists, with no format in it, and
  // restoring it must remove the "x" written in between, so the last read fails.
  auto copie = pp->sauver();
  ASSERT_TRUE(copie);
  EXPECT_TRUE(copie->formats.empty());
  ASSERT_TRUE(pp->ecrire_texte("x").ok());
  ASSERT_TRUE(pp->restaurer(*copie).ok());
  EXPECT_FALSE(pp->lire_texte().ok());
}

// --- Selection and paste-back ---

struct Gestes : PressePapiersX {
  std::unique_ptr<Fenetres> fenetres;
  std::unique_ptr<Clavier> clavier;
  std::unique_ptr<SelectionPrimaire> primaire;
  Bureau bureau;
  void SetUp() override {
    PressePapiersX::SetUp();
    auto f = creer_fenetres();
    ASSERT_TRUE(f.ok()) << f.erreur();
    fenetres = std::move(f).valeur();
    auto k = creer_clavier();
    ASSERT_TRUE(k.ok()) << k.erreur();
    clavier = std::move(k).valeur();
    auto s = creer_selection_primaire();
    ASSERT_TRUE(s.ok()) << s.erreur();
    primaire = std::move(s).valeur();
    // The bureau holds plain pointers to objects the fixture owns. No clock is given here, unlike
    // in the tests with doubles, so the waits of the gestures take real time.
    bureau = {fenetres.get(), clavier.get(), pp.get(), primaire.get()};
  }
};

TEST_F(Gestes, PrimaryFirstThenCtrlCWithTheUserClipboardBack) {
  auto premier = client("premier", {"--texte", "texte surligné", "--primaire"});
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == premier.fenetre; }));
  auto lu = lire_selection(bureau);
  EXPECT_EQ(lu.texte, "texte surligné");
  EXPECT_EQ(lu.fenetre.titre, "Essai Vartel");
  EXPECT_EQ(lu.fenetre.genre, GenreFenetre::Lisible);
  EXPECT_FALSE(premier.a_note("copie"));

  // PRIMARY stays with the first program: the second one is read by Ctrl+C.
  for (auto [type, octets] : {std::pair<std::string, std::string>{"UTF8_STRING", "presse-papiers de l'utilisateur"},
                              {"image/png", "\x89PNG\r\n\x1a\n" + octets_aleatoires(2000)}}) {
    SCOPED_TRACE(type);
    presse_papiers_utilisateur(*pp, type, octets);
    // The first five characters of the type give the names "second-UTF8_" and "second-image". The
    // whole of "image/png" would put a slash in the journal's file name.
    auto second = client("second-" + type.substr(0, 5), {"--texte", "Texte a corriger"});
    ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == second.fenetre; }));
    lu = lire_selection(bureau);
    EXPECT_EQ(lu.texte, "Texte a corriger");
    EXPECT_TRUE(second.a_note("copie"));
    EXPECT_EQ(FENETRE_CIBLE.load(), second.fenetre);
    EXPECT_EQ(xclip_sortie(type), octets);
  }
}

TEST_F(Gestes, ShortcutPressThenCtrlCWhileTheShortcutKeysAreStillGoingUp) {
  auto c = canal<PressionRaccourci>();
  auto ouvert = creer_raccourcis_globaux(c.first, nullptr);
  ASSERT_TRUE(ouvert.ok()) << ouvert.erreur();
  auto raccourcis = std::move(ouvert).valeur();
  ASSERT_TRUE(raccourcis->enregistrer({MOD_CTRL | MOD_ALT | MOD_SHIFT, "KeyC"}).ok());
  presse_papiers_utilisateur(*pp, "UTF8_STRING", "garde-moi");
  auto editeur = client("editeur", {"--texte", "phrase choisie"});
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == editeur.fenetre; }));
  for (int i = 0; i < 3; ++i) {
    // Started without waiting for its end: the 40 ms delay between keys leaves the modifiers down
    // when the press arrives, so the reading begins while they are still going up. A Ctrl+C sent
    // at once would combine with Alt and Shift.
    auto touches = ProgrammeEssai::lancer({"xdotool", "key", "--delay", "40", "ctrl+alt+shift+c"});
    ASSERT_TRUE(c.second.recevoir_pendant(5s).ok());
    EXPECT_EQ(lire_selection(bureau).texte, "phrase choisie");
    EXPECT_EQ(xclip_sortie("UTF8_STRING"), "garde-moi");
    // The next round waits for xdotool to finish, so the keys of two rounds cannot mix.
    ASSERT_TRUE(attendre_que([&] { return !touches->en_cours(); }));
  }
  EXPECT_FALSE(c.second.essayer_recevoir().ok());  // our own Ctrl+C never came back as a press
}

TEST_F(Gestes, CtrlCIgnoredGivesNothingAndLeavesTheClipboard) {
  presse_papiers_utilisateur(*pp, "UTF8_STRING", "ancien");
  auto sourd = client("sourd", {"--ignorer-copie"});
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == sourd.fenetre; }));
  auto debut = std::chrono::steady_clock::now();
  auto lu = lire_selection(bureau);
  // A shorter time would mean that the reading gave up before the whole 600 ms it allows for a
  // copy.
  EXPECT_GE(std::chrono::steady_clock::now() - debut, 600ms);
  EXPECT_EQ(lu.texte, "");
  EXPECT_EQ(xclip_sortie("UTF8_STRING"), "ancien");
}

TEST_F(Gestes, PasteBackTypesTheResultAndRestoresTheClipboard) {
  ASSERT_TRUE(x->demarrer_gestionnaire());
  presse_papiers_utilisateur(*pp, "UTF8_STRING", "à garder");
  auto cible = client("cible", {"--texte", "Je suis contant"});
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == cible.fenetre; }));
  auto capture = capturer_pour_vue(bureau, Vue::corriger, true);
  ASSERT_EQ(capture.texte, "Je suis contant");
  // The reading used Ctrl+C, so the user's text must be back before the paste starts: the paste
  // saves and restores what it finds there.
  EXPECT_EQ(xclip_sortie("UTF8_STRING"), "à garder");
  // Another window comes in front meanwhile, as our panel does.
  auto panneau = client("panneau");
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == panneau.fenetre; }));

  EXPECT_EQ(remplacer_selection(bureau, capture.capturee, "Je suis content."), "Remplace.");
  EXPECT_TRUE(attendre_que([&] { return cible.a_note("colle Je suis content."); })) << cible.lignes();
  EXPECT_EQ(xclip_sortie("UTF8_STRING"), "à garder");
  EXPECT_FALSE(panneau.a_note("colle Je suis content."));
}

TEST_F(Gestes, RealToolkitEntryIsReadAndPastedInto) {
  ASSERT_TRUE(x->demarrer_gestionnaire());
  auto script = dossier.chemin() / "saisie.tcl";
  // The script's binding runs before the one by which Tk's Entry class pastes. That is why it
  // waits 100 ms before writing: the line then shows the content after the paste, one line for
  // each paste.
  auto sortie = dossier.chemin() / "saisie.sortie";
  // A Tk entry whose text is selected; after each paste it writes its content.
  ecrire_fichier_essai(script, R"(
    wm title . "Saisie Tk"
    entry .e -width 40
    pack .e
    .e insert 0 "Bonjour tout le monde"
    .e selection range 0 end
    .e icursor end
    focus -force .e
    bind .e <<Paste>> {+after 100 {set f [open $env(SORTIE) a]; puts $f [.e get]; close $f}}
  )");
  // wish inherits the environment at its start, so the variable must be set before the program is
  // launched.
  setenv("SORTIE", sortie.c_str(), 1);
  programmes.push_back(ProgrammeEssai::lancer({"wish", script.string()}));
  IdFenetre tk = 0;
  ASSERT_TRUE(attendre_que([&] {
    tk = fenetres->fenetre_avant();
    return tk && fenetres->titre(tk) == "Saisie Tk";
  }));
  presse_papiers_utilisateur(*pp, "UTF8_STRING", "mon presse-papiers");
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == tk; }));
  auto capture = capturer_pour_vue(bureau, Vue::corriger, true);
  EXPECT_EQ(capture.texte, "Bonjour tout le monde");  // through PRIMARY
  ASSERT_TRUE(capture.capturee);
  EXPECT_EQ(capture.capturee->exe, std::nullopt);  // Tk names neither its process nor its machine

  auto panneau = client("panneau");
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == panneau.fenetre; }));
  EXPECT_EQ(remplacer_selection(bureau, capture.capturee, " !"), "Remplace.");
  // The selection is replaced, not pasted beside. The entry pastes twice (an empty paste
  // first shows it takes one): its content after the last paste counts.
  auto lignes = [&] {
    auto t = lire_fichier_essai(sortie);
    return std::count(t.begin(), t.end(), '\n');
  };
  EXPECT_TRUE(attendre_que([&] { return lignes() == 2; })) << lire_fichier_essai(sortie);
  auto t = lire_fichier_essai(sortie);
  // Finds the last line by searching from before the final newline. For "Bonjour tout le monde\n
  // !\n", 25 characters, the search starts at 23 and finds the newline at 21, so the text from 22
  // on is " !\n". With a single line nothing is found, and npos + 1 is 0, which takes the whole
  // text.
  auto derniere = t.substr(t.rfind('\n', t.size() - 2) + 1);
  EXPECT_EQ(derniere, " !\n") << t;
  EXPECT_EQ(xclip_sortie("UTF8_STRING"), "mon presse-papiers");
}

TEST_F(Gestes, TerminalGetsNeitherCtrlCNorCtrlV) {
  ASSERT_TRUE(x->demarrer_gestionnaire());
  auto trace = dossier.chemin() / "interruptions";
  programmes.push_back(ProgrammeEssai::lancer(
      {"xterm", "-T", "Terminal essai", "-e", "sh", "-c",
       "trap 'echo INT >> " + trace.string() + "' INT; trap 'echo QUIT >> " + trace.string() +
           "' QUIT; while :; do sleep 0.1; done"}));
  IdFenetre terminal = 0;
  ASSERT_TRUE(attendre_que([&] {
    terminal = fenetres->fenetre_avant();
    return terminal && fenetres->titre(terminal) == "Terminal essai";
  })) << terminal << " " << fenetres->titre(terminal).value_or("?");
  presse_papiers_utilisateur(*pp, "UTF8_STRING", "avant");
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == terminal; }));
  auto capture = capturer_pour_vue(bureau, Vue::corriger, true);
  ASSERT_TRUE(capture.capturee);
  EXPECT_EQ(capture.capturee->genre, GenreFenetre::Terminal);
  EXPECT_EQ(capture.statut, STATUT_TERMINAL);
  EXPECT_EQ(capture.texte, "");
  EXPECT_EQ(remplacer_selection(bureau, capture.capturee, "résultat"), STATUT_COPIE_TERMINAL);
  // Ctrl+\ comes in after whatever the paste sent: the shell notes it once it has seen the rest.
  xdotool({"key", "ctrl+backslash"});
  // This wait has to come first and be fatal: until QUIT is written, a missing INT could just mean
  // that the shell has not got to it yet.
  ASSERT_TRUE(attendre_que([&] { return lire_fichier_essai(trace).find("QUIT") != std::string::npos; }))
      << "le terminal ne note pas Ctrl+\\";
  EXPECT_EQ(lire_fichier_essai(trace).find("INT"), std::string::npos) << lire_fichier_essai(trace);
  EXPECT_EQ(xclip_sortie("UTF8_STRING"), "résultat");
}

TEST_F(Gestes, KeysStillHeldAfterASecondGiveNoCtrlC) {
  auto devant = client("tenu", {"--texte", "Texte a corriger"});
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == devant.fenetre; }));
  // The shortcut's letter still down: XTest cannot lift it for the user.
  xdotool({"keydown", "c"});
  auto lu = lire_selection(bureau);
  // Lifted before the marker is sent, so that Ctrl+B is typed with no other key down.
  xdotool({"keyup", "c"});
  EXPECT_EQ(lu.texte, "");
  // Ctrl+B comes in after whatever the reading sent.
  xdotool({"key", "ctrl+b"});
  ASSERT_TRUE(attendre_que([&] { return devant.a_note("balise"); })) << "pas de balise : " << devant.lignes();
  EXPECT_FALSE(devant.a_note("copie"));
}

TEST_F(Gestes, TerminalKnownByItsClassOrByItsProgram) {
  ASSERT_TRUE(x->demarrer_gestionnaire());
  const auto mlterm = dossier.chemin() / "mlterm";
  // The same client under a terminal's file name: with the class "Essai", its program name is all
  // that can identify it. The other three cases keep the client's own name and vary the class, one
  // of them in mixed case.
  std::filesystem::copy_file(CLIENT_TEXTE, mlterm);
  const std::vector<std::pair<std::string, std::string>> cas = {
      {mlterm.string(), "Essai"}, {CLIENT_TEXTE, "roxterm"}, {CLIENT_TEXTE, "KTerm"}, {CLIENT_TEXTE, "deepin-terminal"}};
  for (const auto& [programme, classe] : cas) {
    SCOPED_TRACE(classe + " " + programme);
    // The four classes differ, so no round can read the "pret" line of an earlier one and wait for
    // a window that is gone.
    auto journal = dossier.chemin() / (classe + ".journal");
    programmes.push_back(ProgrammeEssai::lancer({programme, journal.string(), "--classe", classe}));
    IdFenetre f = 0;
    ASSERT_TRUE(attendre_que([&] {
      auto l = lire_fichier_essai(journal);
      if (l.rfind("pret 0x", 0) != 0) return false;
      f = std::stoul(l.substr(5), nullptr, 16);
      return fenetres->fenetre_avant() == f;
    }));
    EXPECT_TRUE(fenetres->est_terminal(f));
    auto capture = capturer_pour_vue(bureau, Vue::corriger, true);
    ASSERT_TRUE(capture.capturee);
    EXPECT_EQ(capture.capturee->genre, GenreFenetre::Terminal);
    // Nothing else is added during a round, so the last entry is this round's client.
    programmes.pop_back();
  }
}

// --- Windows and capture ---

TEST_F(Gestes, WindowInFrontIsDescribedAndBroughtBack) {
  ASSERT_TRUE(x->demarrer_gestionnaire());
  auto a = client("a", {"--titre", "Fenêtre A"});
  auto b = client("b", {"--titre", "Fenêtre B"});
  ASSERT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == b.fenetre; }));
  EXPECT_EQ(fenetres->titre(b.fenetre), "Fenêtre B");
  auto pid = fenetres->processus(b.fenetre);
  ASSERT_TRUE(pid);
  EXPECT_EQ(*pid, b.programme->pid());
  // This name has 25 characters. Linux cuts the process name in /proc/<pid>/comm to 15, so a name
  // taken from there would fail.
  EXPECT_EQ(fenetres->executable(*pid), "vartel_client_texte_essai");
  // Compared with false because the answer is optional: an unknown privilege would be an empty
  // value, which is not the same as "not higher".
  EXPECT_EQ(fenetres->privilege_superieur(*pid), false);
  EXPECT_FALSE(fenetres->est_terminal(b.fenetre));
  ASSERT_TRUE(fenetres->activer(a.fenetre));
  // A successful activation only means that the request was made; the window comes in front a
  // little later, hence the wait.
  EXPECT_TRUE(attendre_que([&] { return fenetres->fenetre_avant() == a.fenetre; }));
}

TEST_F(BureauX, WindowInFrontWithoutWindowManagerIsTheFocusedClient) {
  auto ouverte = creer_fenetres();
  ASSERT_TRUE(ouverte.ok()) << ouverte.erreur();
  auto f = std::move(ouverte).valeur();
  // No client is running yet, so there is no window in front, and the answer must be 0 and not the
  // root window.
  EXPECT_EQ(f->fenetre_avant(), 0u);
  auto a = client("a");
  ASSERT_TRUE(attendre_que([&] { return f->fenetre_avant() == a.fenetre; }));
  auto b = client("b");
  ASSERT_TRUE(attendre_que([&] { return f->fenetre_avant() == b.fenetre; }));
  ASSERT_TRUE(f->activer(a.fenetre));
  EXPECT_TRUE(attendre_que([&] { return f->fenetre_avant() == a.fenetre; }));
}

TEST_F(BureauX, DesktopCaptureGivesTheWindowsColours) {
  auto peint = client("couleurs", {"--couleurs"});
  // The client notes "peint" once it has drawn; a capture taken earlier could show the bare
  // background.
  ASSERT_TRUE(attendre_que([&] { return peint.a_note("peint"); }));
  auto image = creer_capture_bureau()->capturer();
  ASSERT_TRUE(image.ok()) << image.erreur();
  EXPECT_EQ(image->largeur, 1280u);
  EXPECT_EQ(image->hauteur, 800u);
  // 1280 x 800 x 4 is 4,096,000 bytes. This check is fatal because the lambda below indexes the
  // buffer without testing its bounds.
  ASSERT_EQ(image->pixels.size(), 1280u * 800u * 4u);
  auto pixel = [&](unsigned x, unsigned y) {
    // Rows follow one another without padding, four bytes to a pixel: (390, 10) starts at (10 x
    // 1280 + 390) x 4 = 52,760.
    const auto* p = &image->pixels[(std::size_t(y) * image->largeur + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(390, 10), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(10, 390), (std::array<int, 4>{0, 0, 255, 255}));
  // The three channels differ here, so a swap between them would show, which pure green for
  // example could not reveal for red and blue.
  EXPECT_EQ(pixel(250, 250), (std::array<int, 4>{0x12, 0x34, 0x56, 255}));
}

}  // namespace
}  // namespace vartel::coquille
