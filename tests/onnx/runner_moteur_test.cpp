// The engine record: dictionary parsing, engine construction, the runner's plan cache and
// its errors, with the real models and small models built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "vartel/essais/construire.h"
#include "vartel/ocr/modeles.h"
#include "vartel/ocr/moteur.h"

using namespace vartel::ocr;

namespace {

// Feeds text and model bytes to the engine's constructor, then runs models on generated inputs and
// compares outputs, error messages and plan counts. Plans are counted per runner, so a test that
// expects a count begins with a freshly loaded one. The inputs depend only on a shape and a step,
// which lets outputs be compared between runners, threads and ways of reading them. Some
// comparisons are exact; others allow a small gap, as between two kinds of kernels.
std::vector<std::uint8_t> octets_de(std::string_view s) { return {s.begin(), s.end()}; }

// Loads the model anew at each call, so the plan count of the runner returned starts at zero.
ModelRunner detection() {
  auto r = ModelRunner::load_model(modele_detection());
  EXPECT_TRUE(r.ok());
  return *r;
}

// Value k is sin(k * pas), so inputs are finite, within -1 to 1 and the same at each call. With
// the default step a period takes about 628 values, and 1x3x32x32 gives 3072 values, nearly five
// periods; another step gives another input of the same shape.
std::vector<float> valeurs(const FormeEntree& f, float pas = 0.01f) {
  std::vector<float> v(f[0] * f[1] * f[2] * f[3]);
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = std::sin(static_cast<float>(k) * pas);
  return v;
}

}  // namespace

TEST(Dictionnaire, LignesEtCaracteres) {
  struct Cas {
    std::string texte;
    std::u32string attendu;  // after the blank
  };
  // A line gives its first code point only: xyz gives x, and a three- or four-byte UTF-8 sequence
  // gives one character. A line left empty once its ending is removed gives nothing, but a line
  // holding one space counts. An invalid byte becomes U+FFFD instead of vanishing, so the entries
  // after it keep their positions.
  const std::vector<Cas> cas = {
      {"a\r\nb\n\nc", U"abc"},
      {"a\n \n", U"a "},
      {"\n\n\r\n", U""},
      {"", U""},
      {"\xc3\xa9\nxyz\n", U"\u00e9x"},
      {"\xe2\x82\xac\n\xf0\x9f\x98\x80\n", U"\u20ac\U0001F600"},
      {"\xff\nb", U"\uFFFDb"},
      {"a\rb\n", U"a"},  // a carriage return inside a line is part of it
  };
  for (const auto& c : cas) {
    auto d = parse_dictionary(c.texte);
    // Even an empty text yields the blank; without this stop, the two lines below would read and
    // step past an entry that is not there.
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0], U'\0');
    EXPECT_EQ(std::u32string(d.begin() + 1, d.end()), c.attendu) << c.texte;
  }
}

TEST(Moteur, LeDictionnaireRecoitLEspaceUneFois) {
  struct Cas {
    std::string texte;
    std::u32string attendu;
  };
  // The first text has no line for the space, so one is added at the end; the second has its own
  // and gets no other. The leading zero character is built by count because a literal starting
  // with it would be read as an empty string.
  for (const auto& c : {Cas{"a\r\nb\n\nc", std::u32string(1, U'\0') + U"abc "},
                        Cas{"a\n \n", std::u32string(1, U'\0') + U"a "}}) {
    auto e = OcrEngine::nouveau(modele_detection(), modele_reconnaissance(), c.texte);
    ASSERT_TRUE(e.ok()) << e.erreur().affichage();
    EXPECT_EQ(std::u32string(e->dictionary.begin(), e->dictionary.end()), c.attendu);
    EXPECT_EQ(e->detection.nombre_plans(), 0u);  // loading prepares nothing
  }
  auto integre = OcrEngine::nouveau(modele_detection(), modele_reconnaissance(), dictionnaire_integre());
  ASSERT_TRUE(integre.ok());
  // One entry for each of the 504 classes the recognition model scores, blank and space included.
  EXPECT_EQ(integre->dictionary.size(), 504u);
}

TEST(Moteur, EchecsDeConstruction) {
  const auto illisible = octets_de("not a model");
  vartel::essais::Construction ancien(7);  // readable, but an operator set this runner refuses
  ancien.entree("x", {1}).sortie("x");
  const auto refuse = ancien.octets();
  struct Cas {
    // The spans only view their bytes, so the unreadable and refused models are kept in named
    // variables that outlive the table.
    std::span<const std::uint8_t> det, rec;
    std::string dictionnaire, message;
  };
  // Each row pins which check speaks. In the first both models are good and the text has only
  // empty lines, so the blank that parsing still gives does not count as a dictionary.
  const std::vector<Cas> cas = {
      {modele_detection(), modele_reconnaissance(), "\n\r\n\n", "the dictionary is empty"},
      {illisible, modele_reconnaissance(), "a\n", "the bytes are not an ONNX model"},
      {modele_detection(), refuse, "a\n", "the model's operator set 7 is outside 9 to 17"},
      {illisible, refuse, "a\n", "the bytes are not an ONNX model"},  // detection first
  };
  for (const auto& c : cas) {
    auto e = OcrEngine::nouveau(c.det, c.rec, c.dictionnaire);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.erreur().message, c.message);
    EXPECT_EQ(e.erreur().affichage(), "OCR model: " + c.message);
  }
}

TEST(Moteur, TexteDeLaSortieEtOptions) {
  OcrOutput o;
  EXPECT_EQ(o.text(), "");
  o.items = {{"ab", {0, 0, 1, 1}}, {"c d", {0, 0, 1, 1}}};
  // The newline goes between items, with none after the last.
  EXPECT_EQ(o.text(), "ab\nc d");
  const auto opt = OcrOptions::par_defaut();
  EXPECT_FALSE(opt.region.has_value());
  EXPECT_EQ(opt.min_confidence, 55.0f);
}

// The count goes 1, 1, 2: the second run on a finds its plan, while b, which differs only in
// width, needs one of its own.
TEST(Runner, UnPlanParFormeExacte) {
  auto r = detection();
  const FormeEntree a{1, 3, 32, 32}, b{1, 3, 32, 64};
  auto y1 = r.run(a, valeurs(a));
  ASSERT_TRUE(y1.ok()) << y1.erreur().message;
  EXPECT_EQ(y1->forme, (std::vector<std::size_t>{1, 1, 32, 32}));
  auto y2 = r.run(a, valeurs(a));
  ASSERT_TRUE(y2.ok());
  EXPECT_EQ(r.nombre_plans(), 1u);
  EXPECT_EQ(y1->valeurs, y2->valeurs);
  ASSERT_TRUE(r.run(b, valeurs(b)).ok());
  EXPECT_EQ(r.nombre_plans(), 2u);
  ModelRunner copie = r;  // copies share the plans
  EXPECT_EQ(copie.nombre_plans(), 2u);
}

TEST(Runner, DeuxFilsSurUneFormeNeuvePreparentUnPlan) {
  auto r = detection();
  const FormeEntree f{1, 3, 64, 32};
  const auto x = valeurs(f);
  // Sized before the threads start, so each writes its own element without a lock and nothing is
  // reallocated under them.
  std::vector<std::vector<float>> sorties(2);
  std::vector<std::thread> fils;
  for (int k = 0; k < 2; ++k)
    fils.emplace_back([&, k] {
      auto y = r.run(f, x);
      if (y.ok()) sorties[static_cast<std::size_t>(k)] = y->valeurs;
    });
  for (auto& t : fils) t.join();
  EXPECT_EQ(r.nombre_plans(), 1u);
  // A failed run leaves its element empty, and two empty outputs would compare equal below.
  ASSERT_FALSE(sorties[0].empty());
  EXPECT_EQ(sorties[0], sorties[1]);
}

// A small detection input (a dialog's lines) is prepared without generated code, a page with
// it; on both the detection map agrees with the other kind of kernels.
TEST(Moteur, LesPetitesEntreesDeDetectionSansCodeGenere) {
  auto e = OcrEngine::nouveau(modele_detection(), modele_reconnaissance(), dictionnaire_integre(), true);
  ASSERT_TRUE(e.ok()) << e.erreur().affichage();
  EXPECT_TRUE(e->detection.options_pour({1, 3, 64, 416}).sans_code_genere);
  EXPECT_EQ(e->detection.options_pour({1, 3, 64, 416}).fils, 1);
  EXPECT_EQ(e->detection.options_pour({1, 3, 960, 960}).fils, 0);
  // The switch falls between 128 x 640 = 81,920 pixels, still without generated code, and 128 x
  // 672 = 86,016, with it.
  EXPECT_TRUE(e->detection.options_pour({1, 3, 128, 640}).sans_code_genere);
  EXPECT_FALSE(e->detection.options_pour({1, 3, 128, 672}).sans_code_genere);
  EXPECT_FALSE(e->detection.options_pour({1, 3, 960, 960}).sans_code_genere);
  // Height times width is only 2 here, so a choice made on those two alone would call this input
  // small.
  EXPECT_FALSE(e->detection.options_pour({SIZE_MAX, 3, 2, 1}).sans_code_genere);  // no wrap-around
  auto autre = ModelRunner::load_model(modele_detection());
  ASSERT_TRUE(autre.ok());
  // One shape on each side of the switch: 26,624 pixels and 102,400.
  for (const FormeEntree f : {FormeEntree{1, 3, 64, 416}, FormeEntree{1, 3, 160, 640}}) {
    vartel::onnx::OptionsPlan o;
    // The second runner takes the opposite choice, so each round compares the two kinds of
    // kernels. Its options are set before it first meets the shape, hence before that plan is
    // prepared.
    o.sans_code_genere = !e->detection.options_pour(f).sans_code_genere;
    autre->definir_options(o);
    const auto x = valeurs(f, 0.01f);
    auto a = e->detection.run(f, x);
    auto b = autre->run(f, x);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a->valeurs.size(), b->valeurs.size());
    double ecart = 0;
    for (std::size_t k = 0; k < a->valeurs.size(); ++k)
      ecart = std::max(ecart, static_cast<double>(std::fabs(a->valeurs[k] - b->valeurs[k])));
    EXPECT_LE(ecart, 1e-3);
  }
}

// The shared weights made ahead come from a dropped plan: no plan is kept, and a line then
// reads exactly as on a runner that made them with its first plan. Both option sets: the
// lines' (kernels without generated code, one thread) and the default.
TEST(Runner, LesPoidsFaitsDAvanceNeGardentAucunPlanNiNeChangentLeResultat) {
  vartel::onnx::OptionsPlan lignes;
  lignes.sans_code_genere = true;
  lignes.fils = 1;
  for (const auto& options : {lignes, vartel::onnx::OptionsPlan{}}) {
    auto avance = ModelRunner::load_model(modele_reconnaissance());
    auto tard = ModelRunner::load_model(modele_reconnaissance());
    ASSERT_TRUE(avance.ok() && tard.ok());
    avance->definir_options(options);
    tard->definir_options(options);
    // Made at width 32 but used below at width 96: the weights must not depend on the width they
    // were made for.
    avance->preparer_poids({1, 3, 48, 32});
    avance->preparer_poids({1, 3, 48, 32});  // once
    EXPECT_EQ(avance->nombre_plans(), 0u);
    const FormeEntree f{1, 3, 48, 96};
    const auto x = valeurs(f, 0.002f);
    auto a = avance->run(f, x);
    auto t = tard->run(f, x);
    ASSERT_TRUE(a.ok() && t.ok());
    EXPECT_EQ(a->valeurs, t->valeurs);
    // Only the plan of the width 96 run is counted.
    EXPECT_EQ(avance->nombre_plans(), 1u);
  }
}

TEST(Runner, DesExecutionsSimultaneesDUnPlanRendentLeResultatSeul) {
  auto r = ModelRunner::load_model(modele_reconnaissance());
  ASSERT_TRUE(r.ok());
  const FormeEntree f{1, 3, 48, 64};
  std::vector<std::vector<float>> entrees, seuls;
  for (int k = 0; k < 4; ++k) {
    // Four different steps, 0.003 to 0.012, give four different inputs, so runs that mixed up
    // their data would show.
    entrees.push_back(valeurs(f, 0.003f * static_cast<float>(k + 1)));
    auto y = r->run(f, entrees.back());
    ASSERT_TRUE(y.ok()) << y.erreur().message;
    seuls.push_back(y->valeurs);
  }
  std::vector<std::vector<float>> ensemble(4);
  std::vector<std::thread> fils;
  for (std::size_t k = 0; k < 4; ++k)
    fils.emplace_back([&, k] {
      for (int tour = 0; tour < 3; ++tour) {
        auto y = r->run(f, entrees[k]);
        // A failed run, or one that differs from the thread's previous turn, empties the slot; the
        // size check after the joins then reports it. The first turn has nothing to compare with.
        if (!y.ok() || (tour > 0 && y->valeurs != ensemble[k])) return ensemble[k].clear();
        ensemble[k] = y->valeurs;
      }
    });
  for (auto& t : fils) t.join();
  for (std::size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(ensemble[k].size(), seuls[k].size());
    // Turns of one thread must agree exactly, but 1e-6 is allowed against the run made alone.
    for (std::size_t i = 0; i < seuls[k].size(); ++i) ASSERT_NEAR(ensemble[k][i], seuls[k][i], 1e-6f);
  }
}

// Read where the run left it, the output is the one run() copies out; a reader that throws
// fails its run only, and one that is not given an f32 output is never called.
TEST(Runner, LaSortieLueSurPlaceEstCelleQueRunRend) {
  auto r = ModelRunner::load_model(modele_reconnaissance());
  ASSERT_TRUE(r.ok());
  const FormeEntree f{1, 3, 48, 64};
  for (float pas : {0.002f, 0.005f}) {
    const auto x = valeurs(f, pas);
    auto copie = r->run(f, x);
    ASSERT_TRUE(copie.ok()) << copie.erreur().message;
    int appels = 0;
    std::vector<std::size_t> forme;
    std::vector<float> lues;
    auto lu = r->run_lu(f, x, [&](const std::vector<std::size_t>& fo, std::span<const float> v) {
      ++appels;
      forme = fo;
      // The span only views the run's output, so the values are copied before the reader returns.
      lues.assign(v.begin(), v.end());
    });
    ASSERT_TRUE(lu.ok()) << lu.erreur().message;
    EXPECT_EQ(appels, 1);
    EXPECT_EQ(forme, copie->forme);
    EXPECT_EQ(lues, copie->valeurs);
  }

  // The exception does not leave run_lu: it comes back as a failed result carrying its text, and
  // the runner still works afterwards.
  auto echec = r->run_lu(f, valeurs(f), [](const auto&, auto) { throw std::runtime_error("lecteur en panne"); });
  ASSERT_FALSE(echec.ok());
  EXPECT_NE(echec.erreur().message.find("lecteur en panne"), std::string::npos) << echec.erreur().message;
  EXPECT_TRUE(r->run(f, valeurs(f)).ok());

  vartel::essais::Construction entiere;
  entiere.entree("x", {-1, -1, -1, -1}).sortie("s");
  // Shape outputs int64 in ONNX, which makes this the smallest model whose first output is not
  // f32.
  entiere.noeud("Shape", {"x"}, {"s"});
  auto s = ModelRunner::load_model(entiere.octets());
  ASSERT_TRUE(s.ok());
  bool appele = false;
  auto e = s->run_lu({1, 1, 2, 2}, std::vector<float>(4), [&](const auto&, auto) { appele = true; });
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.erreur().message, "the model's first output is not f32");
  EXPECT_FALSE(appele);
  // The shape needs 1 x 3 x 48 x 64 = 9216 values, so ten are refused and the reader is not
  // reached.
  EXPECT_FALSE(r->run_lu(f, std::vector<float>(10), [&](const auto&, auto) { appele = true; }).ok());
  EXPECT_FALSE(appele);
}

TEST(Runner, Erreurs) {
  auto det = detection();
  // Too few values: refused before any plan is prepared.
  auto y = det.run({1, 3, 32, 32}, std::vector<float>(10));
  ASSERT_FALSE(y.ok());
  EXPECT_NE(y.erreur().message.find("10 values"), std::string::npos) << y.erreur().message;
  EXPECT_EQ(det.nombre_plans(), 0u);
  // Four channels do not fit the first convolution's weights.
  y = det.run({1, 4, 32, 32}, valeurs({1, 4, 32, 32}));
  ASSERT_FALSE(y.ok());
  EXPECT_EQ(det.nombre_plans(), 0u);

  vartel::essais::Construction inconnu;
  inconnu.entree("x", {1, 2, 1, 1}).sortie("y");
  inconnu.noeud("Relu", {"x"}, {"r"});
  inconnu.noeud("Bidule", {"r"}, {"y"}).set_name("etrange");
  auto r = ModelRunner::load_model(inconnu.octets());
  // Loading accepts an operator the runner does not know; the error comes at the run and names
  // both the operator and the node.
  ASSERT_TRUE(r.ok());
  for (int essai = 0; essai < 2; ++essai) {  // a failed preparation is tried again
    auto e = r->run({1, 2, 1, 1}, std::vector<float>{1, 2});
    ASSERT_FALSE(e.ok());
    EXPECT_NE(e.erreur().message.find("Bidule"), std::string::npos) << e.erreur().message;
    EXPECT_NE(e.erreur().message.find("etrange"), std::string::npos) << e.erreur().message;
    EXPECT_EQ(r->nombre_plans(), 0u);
  }

  vartel::essais::Construction entiere;
  entiere.entree("x", {-1, -1, -1, -1}).sortie("s");
  entiere.noeud("Shape", {"x"}, {"s"});
  auto s = ModelRunner::load_model(entiere.octets());
  ASSERT_TRUE(s.ok());
  auto e = s->run({1, 1, 2, 2}, std::vector<float>(4));
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.erreur().message, "the model's first output is not f32");

  EXPECT_FALSE(ModelRunner::load_model(std::vector<std::uint8_t>{}).ok());
  // A runner with no model loaded answers with an error too.
  EXPECT_FALSE(ModelRunner().run({1, 1, 1, 1}, std::vector<float>{0}).ok());
}

TEST(Runner, UneLigneTropEtroiteDonneUneSortieVide) {
  auto r = ModelRunner::load_model(modele_reconnaissance());
  ASSERT_TRUE(r.ok());
  for (std::size_t largeur : {8u, 4u}) {
    const FormeEntree f{1, 3, 48, largeur};
    auto y = r->run(f, valeurs(f));
    ASSERT_TRUE(y.ok()) << y.erreur().message;
    ASSERT_EQ(y->forme.size(), 3u);
    // Holds with or without time steps: if a dimension is 0 the product is 0, and the values must
    // then be empty.
    EXPECT_EQ(y->valeurs.size(), y->forme[0] * y->forme[1] * y->forme[2]);
    for (float v : y->valeurs) EXPECT_TRUE(std::isfinite(v));
  }
}
