// The five gestures through the real program: a Tk application holds the selected text,
// the shortcut is pressed on a private desktop, the stand-in service streams its answer
// into the window, and the validate key pastes it back into the application. Every view
// is kept as a screenshot in the build folder (tests/captures/), light and dark. A hostile
// service (broken streams, empty answers, 2 MB answers, 50 KB failure bodies) never gets a
// failed answer pasted nor the program down.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include "bureau_complet.h"

namespace vartel::essais {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Reponse;
using test::RequeteRecue;

std::string op(const RequeteRecue& r) {
  auto j = nlohmann::json::parse(r.corps, nullptr, false);
  return j.is_object() && j.contains("op") && j["op"].is_string() ? j["op"].get<std::string>() : "";
}

// Streamed pieces, 40 ms apart, so the answer is seen growing.
Reponse flux(const std::vector<std::string>& pieces) { return test::reponse_flux_espacee(pieces, 40ms); }

const std::string kCorrection =
    "§CORRECTED§\nIl a mangé une pomme et il est parti.§EXPLANATIONS§"
    R"([{"before":"manger","after":"mangé","rule":"participe-passe","why":"Après « avoir », le participe passé.","severity":"major"},)"
    R"({"before":"partis","after":"parti","rule":"accord-sujet","why":"Le sujet « il » est au singulier.","severity":"major"}])";

const std::string kConjugaison =
    R"({"infinitive":"prendre","table":[{"tense":"Présent","forms":["je prends","tu prends","il prend","nous prenons","vous prenez","ils prennent"]},)"
    R"({"tense":"Imparfait","forms":["je prenais","tu prenais","il prenait","nous prenions","vous preniez","ils prenaient"]},)"
    R"({"tense":"Futur","forms":["je prendrai","tu prendras","il prendra","nous prendrons","vous prendrez","ils prendront"]}]})";

const std::string kSpecimen = "Prix : 12 € « entre guillemets », l’œuvre, Œdipe, Ç É À ✔ ✖ → 😀";

// 2 MB in lines of 1 KB (a single line past 1 MiB is refused before it is shown).
Reponse deux_megaoctets(const std::string& debut = {}) {
  std::vector<std::string> pieces;
  if (!debut.empty()) pieces.push_back(debut);
  std::string ligne;
  while (ligne.size() < 1000) ligne += "Une réponse très longue, « sans fin » ; ";
  for (int i = 0; i < 2048; ++i) pieces.push_back(ligne);
  return test::reponse_flux(pieces);
}

std::string cinquante_kilooctets() {
  std::string corps = R"({"error":")";
  while (corps.size() < 50 * 1024) corps += "panne ";
  return corps + R"("})";
}

// The stand-in service's scripted answers, by operation.
Reponse repondre(const RequeteRecue& r) {
  const auto o = op(r);
  if (o == "corriger_flux") {
    // Cut only between characters: the pieces travel as JSON text.
    std::vector<std::string> pieces;
    std::string morceau;
    for (unsigned char c : kCorrection) {
      if (morceau.size() >= 12 && (c & 0xc0) != 0x80) pieces.push_back(std::exchange(morceau, {}));
      morceau += static_cast<char>(c);
    }
    pieces.push_back(morceau);
    return flux(pieces);
  }
  if (o == "traduire") return flux({"I ate ", "an apple ", "this morning."});
  if (o == "reformuler") return flux({"Je passe ", "demain ", "vers 10 h."});
  if (o == "conjuguer") return test::reponse_entiere(kConjugaison);
  if (o == "question_flux") return flux({"On écrit « cent » ", "sans s quand il est suivi d'un autre nombre."});
  if (o == "image") return flux({"Texte ", "de l'image."});
  return test::reponse_statut(400, "opération inconnue");
}

struct Geste : ::testing::TestWithParam<bool> {
  // Under the test runner's 120 s, whatever the waits of the test.
  vartel::plateforme::test::BudgetAttentes budget{100s};
  std::unique_ptr<BureauComplet> b;
  std::string theme() const { return GetParam() ? "sombre" : "clair"; }

  void SetUp() override {
    OptionsBureau o;
    o.sombre = GetParam();
    o.portail = PORTAIL_PARAMETRES;
    if (o.sombre && o.portail.empty()) GTEST_SKIP() << "pas de portail de réglages de remplacement";
    std::string erreur;
    b = BureauComplet::demarrer(VARTEL_EXECUTABLE, o, erreur);
    ASSERT_TRUE(b) << erreur;
    b->langue().repondeur(repondre);
  }

  // The answer in place: painted, shown, no request running.
  std::optional<size_t> reponse_affichee(size_t depuis, const std::string& vue, size_t octets_min = 1) {
    return b->attendre_cadre(depuis, [&](const Cadre& c) {
      return c.vue == vue && c.visible && !c.attente && (c.octets >= octets_min || c.erreur);
    });
  }

  void capturer(const std::string& vue) {
    // A frame later, so the screenshot holds the frame that was waited for.
    std::this_thread::sleep_for(150ms);
    auto png = fs::path(CAPTURES) / (vue + "-" + theme() + ".png");
    EXPECT_TRUE(b->capturer(png)) << png;
  }

  // Select `texte` in the application, press the gesture's shortcut, wait for the answer.
  std::optional<size_t> geste(const std::string& texte, const std::string& touche, const std::string& vue) {
    EXPECT_TRUE(b->choisir_texte(texte)) << "le bloc-notes n'a pas pris le texte";
    const size_t depuis = b->cadres().size();
    b->presser("ctrl+alt+shift+" + touche);
    auto i = reponse_affichee(depuis, vue);
    EXPECT_TRUE(i) << vue << " : pas de réponse affichée\n" << b->diagnostic();
    return i;
  }

  // The gesture on `texte` against the answers queued; the frame where its request has
  // ended, shown.
  std::optional<size_t> geste_fini(const std::string& texte, const std::string& touche, const std::string& vue,
                                   std::chrono::milliseconds limite = 20s) {
    EXPECT_TRUE(b->choisir_texte(texte)) << "le bloc-notes n'a pas pris le texte";
    const size_t depuis = b->cadres().size();
    b->presser("ctrl+alt+shift+" + touche);
    auto i = b->attendre_cadre(
        depuis, [&](const Cadre& c) { return c.vue == vue && c.visible && !c.attente && (c.octets > 0 || c.erreur); },
        limite);
    EXPECT_TRUE(i) << vue << " : rien d'affiché\n" << b->diagnostic();
    return i;
  }

  // Frames keep coming: the program is alive and drawing.
  void toujours_vivant(const std::string& vue) {
    const size_t depuis = b->cadres().size();
    b->presser_dans_vartel("shift");
    EXPECT_TRUE(b->attendre_cadre(depuis, [&](const Cadre& c) { return c.vue == vue && c.visible; }, 10s))
        << vue << " : plus de cadre\n" << b->diagnostic();
  }

  // The validate key on an answer that must not be pasted. The window handles its keys in
  // order: once an Escape sent after it has hidden the window, the validate key was handled,
  // and it must have pasted nothing and said nothing (a paste says how it went).
  void valider_sans_effet(const std::string& texte_application, const std::string& vue) {
    const auto avant = b->cadres();
    const size_t depuis = avant.size();
    const std::string statut_avant = avant.empty() ? "" : avant.back().statut;
    b->presser_dans_vartel("ctrl+Return");
    b->presser_dans_vartel("Escape");
    const bool cachee = plateforme::test::attendre_que(
        [&] {
          auto c = b->cadres();
          return std::any_of(c.begin() + std::min(depuis, c.size()), c.end(), [](const Cadre& k) { return !k.visible; });
        },
        10s);
    EXPECT_TRUE(cachee) << vue << " : la fenêtre ne s'est pas cachée sur Échap après Ctrl+Entrée\n" << b->diagnostic();
    const auto c = b->cadres();
    const auto dit = std::find_if(c.begin() + std::min(depuis, c.size()), c.end(),
                                  [&](const Cadre& k) { return !k.statut.empty() && k.statut != statut_avant; });
    EXPECT_TRUE(dit == c.end()) << vue << " : Ctrl+Entrée a dit « " << dit->statut << " »\n" << b->diagnostic();
    EXPECT_EQ(b->texte_application(), texte_application) << vue;
  }

  void remplacer_et_relire(const std::string& attendu) {
    b->presser_dans_vartel("ctrl+Return");
    EXPECT_TRUE(plateforme::test::attendre_que([&] { return b->texte_application() == attendu; }, 10s))
        << "texte de l'application : « " << b->texte_application() << " »\n"
        << b->diagnostic();
  }
};

TEST_P(Geste, CorrigerRemplaceLaSelectionParLaCorrection) {
  if (!geste("Il a manger une pomme et il est partis.", "c", "corriger")) return;
  auto requetes = gestes_recus(b->langue());
  ASSERT_FALSE(requetes.empty());
  EXPECT_EQ(op(requetes.back()), "corriger_flux");
  EXPECT_NE(requetes.back().corps.find("Il a manger une pomme"), std::string::npos) << requetes.back().corps;
  EXPECT_EQ(requetes.back().entete("Authorization"), "Bearer essai");
  // The answer grew on screen before it was complete.
  auto c = b->cadres();
  EXPECT_TRUE(std::any_of(c.begin(), c.end(), [](const Cadre& k) {
    return k.vue == "corriger" && k.visible && k.attente && k.octets > 0 && k.peint_ns;
  })) << b->diagnostic();
  capturer("corriger");
  remplacer_et_relire("Il a mangé une pomme et il est parti.");
}

TEST_P(Geste, TraduireRemplaceLaSelectionParLaTraduction) {
  if (!geste("J'ai mangé une pomme ce matin.", "t", "traduire")) return;
  EXPECT_EQ(op(gestes_recus(b->langue()).back()), "traduire");
  capturer("traduire");
  remplacer_et_relire("I ate an apple this morning.");
}

TEST_P(Geste, ReformulerRemplaceLaSelectionParLaReformulation) {
  if (!geste("Bon alors je pense que je vais passer demain, vers 10 h environ.", "r", "reformuler")) return;
  EXPECT_EQ(op(gestes_recus(b->langue()).back()), "reformuler");
  capturer("reformuler");
  remplacer_et_relire("Je passe demain vers 10 h.");
}

TEST_P(Geste, QuestionDeConjugaisonAfficheLeTableau) {
  ASSERT_TRUE(b->choisir_texte("rien"));
  size_t depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+e");
  ASSERT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "question" && c.visible; }))
      << b->diagnostic();
  // The question view takes the keyboard: the question is typed into its field, once the
  // window manager has made the window active (slow on a busy machine).
  ASSERT_TRUE(plateforme::test::attendre_que(
      [&] { return plateforme::test::fenetre_active_essai() == b->fenetre_vartel(); }, 10s))
      << b->diagnostic();
  std::this_thread::sleep_for(200ms);
  depuis = b->cadres().size();
  b->taper("conjugue prendre");
  b->presser("Return");
  ASSERT_TRUE(reponse_affichee(depuis, "question")) << b->diagnostic();
  auto requetes = gestes_recus(b->langue());
  ASSERT_FALSE(requetes.empty());
  EXPECT_EQ(op(requetes.back()), "conjuguer");
  EXPECT_NE(requetes.back().corps.find("conjugue prendre"), std::string::npos) << requetes.back().corps;
  capturer("question");
  // The selection was never read: the application keeps its text.
  EXPECT_EQ(b->texte_application(), "rien");
}

TEST_P(Geste, ImageOuvreSaVue) {
  ASSERT_TRUE(b->choisir_texte("rien"));
  const size_t depuis = b->cadres().size();
  b->presser("ctrl+alt+shift+i");
  ASSERT_TRUE(b->attendre_cadre(depuis, [](const Cadre& c) { return c.vue == "image" && c.visible; }))
      << b->diagnostic();
  capturer("image");
  EXPECT_TRUE(gestes_recus(b->langue()).empty());
}

TEST_P(Geste, ErreurDuServiceAfficheeEtRienNEstColle) {
  b->langue().programmer(test::reponse_statut(503, "surcharge"));
  // The error comes before the end of the request: the frame waited for is the one where
  // the request has ended.
  auto i = geste_fini("Il a manger.", "c", "corriger");
  if (!i) return;
  EXPECT_TRUE(b->cadres()[*i].erreur) << b->diagnostic();
  capturer("erreur");
  // Only a complete, successful result is pasted back.
  valider_sans_effet("Il a manger.", "corriger");
}

// ---- a hostile service: broken streams, empty, 2 MB and 50 KB answers

// A stream that breaks after "I ate an": the error shows, and the validate key pastes nothing.
TEST_P(Geste, FluxCoupeNEstJamaisColle) {
  for (const std::string vue : {"traduire", "reformuler"}) {
    Reponse r = test::reponse_flux_espacee({"I ate ", "an"}, 40ms);
    r.coupure = true;
    // The end line goes with the last piece: drop it, then cut the link.
    r.morceaux.back().octets = test::ligne_delta("an");
    b->langue().programmer(r);
    const std::string source = "J'ai mangé une pomme ce matin.";
    auto i = geste_fini(source, vue == "traduire" ? "t" : "r", vue);
    if (!i) return;
    EXPECT_TRUE(b->cadres()[*i].erreur) << vue;
    capturer(vue + "-coupe");
    valider_sans_effet(source, vue);
  }
}

// Only "[DONE]": the correction says so instead of a blank screen.
TEST_P(Geste, ReponseVideDonneUneErreur) {
  b->langue().programmer(test::reponse_flux({}));
  auto i = geste_fini("Il a manger.", "c", "corriger");
  if (!i) return;
  EXPECT_TRUE(b->cadres()[*i].erreur) << b->diagnostic();
  capturer("corriger-vide");
  valider_sans_effet("Il a manger.", "corriger");
}

// 2 MB answers and 50 KB failure bodies in each text gesture view.
TEST_P(Geste, DeuxMegaoctetsEtCinquanteKilooctets) {
  const std::pair<std::string, std::string> vues[] = {{"traduire", "t"}, {"reformuler", "r"}, {"corriger", "c"}};
  for (const auto& [vue, touche] : vues) {
    b->langue().programmer(deux_megaoctets(vue == "corriger" ? "§CORRECTED§\n" : ""));
    if (!geste_fini("Un texte à traiter.", touche, vue, 60s)) return;
    toujours_vivant(vue);
    capturer(vue + "-2mo");
    b->langue().programmer(test::reponse_statut(500, cinquante_kilooctets()));
    if (!geste_fini("Un autre texte.", touche, vue)) return;
    toujours_vivant(vue);
    capturer(vue + "-50ko");
    b->presser_dans_vartel("Escape");
  }
}

// The characters of French text, symbols and an emoji, as the service sends them.
TEST_P(Geste, CaracteresFrancaisEtSymboles) {
  b->langue().repondeur([](const RequeteRecue& r) {
    const auto o = op(r);
    if (o == "question_flux") return test::reponse_flux({kSpecimen + "\n\n- **Règle** : l’accord → « toujours »"});
    return test::reponse_flux({kSpecimen});
  });
  for (const std::string vue : {"traduire", "reformuler"}) {
    const auto i = geste_fini(kSpecimen, vue == "traduire" ? "t" : "r", vue);
    if (!i) return;
    EXPECT_FALSE(b->cadres()[*i].erreur) << vue;
    EXPECT_GT(b->cadres()[*i].octets, 0u) << vue;
    capturer(vue + "-specimen");
    b->presser_dans_vartel("Escape");
  }
}

// The trace is read while the program appends to it: a line cut at its end is no frame yet
// (cut there, this one would read as hidden, with no request running).
TEST(TraceCadres, LigneSansSaFinNEstPasEncoreLue) {
  plateforme::test::DossierEssai dossier;
  const auto trace = dossier.chemin() / "trace";
  const std::string cadre = "cadre 10 vue=corriger visible=1 octets=3 attente=1 erreur=0\npeint 11 disposition=1x1 fenetre=1x1\n";
  plateforme::test::ecrire_fichier_essai(trace, cadre + "cadre 12 vue=corriger visi");
  auto c = lire_trace(trace);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(c[0].visible && c[0].attente && c[0].peint_ns);
  plateforme::test::ecrire_fichier_essai(trace, cadre + "cadre 12 vue=corriger visible=0 octets=3 attente=0 erreur=0\n");
  c = lire_trace(trace);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_FALSE(c[1].visible || c[1].peint_ns);
}

INSTANTIATE_TEST_SUITE_P(Theme, Geste, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "Sombre" : "Clair"); });

}  // namespace
}  // namespace vartel::essais

namespace vartel::essais {
namespace {

// A hand-off to a view of another size: no painted frame is laid out for the old size.
TEST(Fenetre, ChangementDeVueSansCadreALAncienneTaille) {
  // Under the test runner's 120 s: four hand-offs of up to 45 s each would not be.
  vartel::plateforme::test::BudgetAttentes budget{100s};
  std::string erreur;
  auto b = BureauComplet::demarrer(VARTEL_EXECUTABLE, {}, erreur);
  ASSERT_TRUE(b) << erreur;
  // Journal 520×540, translation 460×440, question 460×500.
  const std::vector<std::pair<std::vector<std::string>, std::string>> etapes = {
      {{"--journal"}, "journal"},
      {{"--geste", "traduire"}, "traduire"},
      {{"--geste", "question"}, "question"},
      {{"--journal"}, "journal"}};
  for (const auto& [arguments, vue] : etapes) {
    const size_t depuis = b->cadres().size();
    ASSERT_EQ(b->second_lancement(arguments), 0);
    ASSERT_TRUE(b->attendre_cadre(depuis, [&](const Cadre& c) { return c.vue == vue && c.visible; }))
        << b->diagnostic();
    std::this_thread::sleep_for(300ms);
  }
  size_t peints = 0;
  for (const auto& c : b->cadres()) {
    if (!c.peint_ns) continue;
    ++peints;
    EXPECT_EQ(c.disposition, c.fenetre) << "cadre " << c.vue << " à " << c.ns;
  }
  EXPECT_GT(peints, 4u);
}

}  // namespace
}  // namespace vartel::essais
