// The two real OCR models through the runner: shapes, finite values, softmax rows, and the
// oneDNN plan against a plan made only of the plain loops.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "graphe.h"
#include "vartel/essais/aleatoire.h"
#include "vartel/ocr/modeles.h"
#include "vartel/onnx/modele.h"
#include "vartel/plateforme/coeurs.h"

using namespace vartel::onnx;

namespace {

std::shared_ptr<const Modele> charger(std::span<const std::uint8_t> octets) {
  auto m = charger_modele(octets);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.erreur());
  return m.ok() ? *m : nullptr;
}

Tenseur image(const Forme& f, unsigned graine) { return vartel::essais::tenseur_aleatoire(f, graine); }

Tenseur lancer(const std::shared_ptr<const Modele>& m, const Forme& f, const Tenseur& x, bool reference,
               bool sans_code_genere = false) {
  OptionsPlan o;
  o.reference_seule = reference;
  o.sans_code_genere = sans_code_genere;
  auto p = preparer_plan(m, f, o);
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.erreur());
  if (!p.ok()) return {};
  auto r = executer(**p, x);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erreur());
  if (!r.ok() || r->empty()) return {};
  return std::move(r->front());
}

// Max abs difference over the output's largest magnitude (at least 1).
double ecart_relatif(const Tenseur& a, const Tenseur& b) {
  double d = 0, echelle = 1;
  for (std::size_t k = 0; k < a.f.size(); ++k) {
    d = std::max(d, static_cast<double>(std::fabs(a.f[k] - b.f[k])));
    echelle = std::max(echelle, static_cast<double>(std::fabs(b.f[k])));
  }
  return d / echelle;
}

}  // namespace

TEST(ModelesReels, DetectionDonneUneCarteDeProbabilites) {
  auto m = charger(vartel::ocr::modele_detection());
  ASSERT_TRUE(m);
  for (const Forme& f : {Forme{1, 3, 64, 64}, Forme{1, 3, 320, 640}}) {
    auto y = lancer(m, f, image(f, 1), false);
    EXPECT_EQ(y.forme, (Forme{1, 1, f[2], f[3]}));
    for (float v : y.f) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;
  }
}

TEST(ModelesReels, ReconnaissanceDonneDesLoisParPasDeTemps) {
  auto m = charger(vartel::ocr::modele_reconnaissance());
  ASSERT_TRUE(m);
  const Forme f{1, 3, 48, 320};
  auto y = lancer(m, f, image(f, 2), false);
  ASSERT_EQ(y.forme.size(), 3u);
  EXPECT_EQ(y.forme[0], 1);
  EXPECT_EQ(y.forme[1], 40);
  EXPECT_EQ(y.forme[2], 504);
  for (std::int64_t t = 0; t < y.forme[1]; ++t) {
    double s = 0;
    for (std::int64_t c = 0; c < y.forme[2]; ++c) {
      float v = y.f[static_cast<std::size_t>(t * y.forme[2] + c)];
      ASSERT_TRUE(std::isfinite(v));
      s += v;
    }
    EXPECT_NEAR(s, 1.0, 1e-4) << "time step " << t;
  }
}

// Tolerance: max abs difference at most 1e-3 of the output's scale; with oneDNN's kernels
// and with those whose code is not generated for the shape.
TEST(ModelesReels, LePlanOneDnnSuitLesBouclesSimples) {
  struct Cas {
    std::span<const std::uint8_t> octets;
    Forme forme;
  };
  for (const auto& c : {Cas{vartel::ocr::modele_detection(), {1, 3, 64, 96}},
                        Cas{vartel::ocr::modele_reconnaissance(), {1, 3, 48, 160}}}) {
    auto m = charger(c.octets);
    ASSERT_TRUE(m);
    auto x = image(c.forme, 3);
    auto simple = lancer(m, c.forme, x, true);
    for (bool sans_code_genere : {false, true}) {
      auto rapide = lancer(m, c.forme, x, false, sans_code_genere);
      ASSERT_EQ(rapide.forme, simple.forme);
      EXPECT_LE(ecart_relatif(rapide, simple), 1e-3) << (sans_code_genere ? "without generated code" : "oneDNN");
    }
  }
}

// The recognition model's swishes and layer normalisations, spelt out node by node, leave no
// step of their own: each one left is a pass over the data and a tensor more per run.
TEST(ModelesReels, LaReconnaissanceFondSesSwishEtSesNormesDeCouche) {
  auto m = charger(vartel::ocr::modele_reconnaissance());
  ASSERT_TRUE(m);
  for (bool sans_code_genere : {false, true}) {
    OptionsPlan o;
    o.sans_code_genere = sans_code_genere;
    auto p = preparer_plan(m, {1, 3, 48, 320}, o);
    ASSERT_TRUE(p.ok()) << p.erreur();
    const auto ops = bilan(**p).ops;
    for (const char* seul : {"Sigmoid", "ReduceMean", "Pow", "Sqrt", "Div"})
      EXPECT_EQ(std::count(ops.begin(), ops.end(), seul), 0) << seul << " in " << ::testing::PrintToString(ops);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "ReduceMean+Sub+Pow+ReduceMean+Add+Sqrt+Div+Mul+Add"), 5);
  }
}

// The pool size changes how oneDNN splits the work, not the result beyond rounding; a
// convolution made with one thread is then made again with four (oneDNN's AVX-512 kernels
// failed there, and every later plan with them).
TEST(ModelesReels, LeNombreDeFilsNeChangePasLeResultat) {
  struct Cas {
    std::span<const std::uint8_t> modele;
    Forme forme;
  };
  for (const Cas& c : {Cas{vartel::ocr::modele_detection(), {1, 3, 96, 64}},
                       Cas{vartel::ocr::modele_reconnaissance(), {1, 3, 48, 40}}}) {
    SCOPED_TRACE(c.forme[2]);
    auto m = charger(c.modele);
    ASSERT_TRUE(m);
    const auto x = image(c.forme, 4);
    const int avant = nombre_fils();
    std::vector<Tenseur> y;
    for (int fils : {1, 4}) {
      definir_nombre_fils(fils);
      y.push_back(lancer(m, c.forme, x, false));
    }
    // A plan may ask for fewer threads than the pool has, as the lines read side by side do.
    OptionsPlan un_fil;
    un_fil.fils = 1;
    auto p = preparer_plan(m, c.forme, un_fil);
    definir_nombre_fils(avant);
    ASSERT_TRUE(p.ok()) << p.erreur();
    EXPECT_EQ(bilan(**p).fils, 1);
    auto seul = executer(**p, x);
    ASSERT_TRUE(seul.ok()) << seul.erreur();
    ASSERT_EQ(y[0].forme, y[1].forme);
    EXPECT_LE(ecart_relatif(y[0], y[1]), 1e-5);
    EXPECT_LE(ecart_relatif(seul->front(), y[1]), 1e-5);
  }
}

// On a busy machine a run's workers would pile onto a few cores: each is kept on a core of
// its own among the caller's, none where the caller runs, as long as there are cores; the
// others are left to the scheduler. The result is the same either way.
TEST(ModelesReels, ChaqueOuvrierDUnPassageASonCoeur) {
  const std::vector<int> tous = vartel::plateforme::coeurs_permis();
  if (tous.size() < 4) GTEST_SKIP() << "fewer than four cores";
  auto m = charger(vartel::ocr::modele_detection());
  ASSERT_TRUE(m);
  const Forme f{1, 3, 64, 96};
  const Tenseur x = image(f, 2);
  OptionsPlan quatre;
  quatre.fils = 4;
  auto p = preparer_plan(m, f, quatre);
  ASSERT_TRUE(p.ok()) << p.erreur();
  const Tenseur attendu = lancer(m, f, x, true);
  for (const std::size_t coeurs : {std::size_t{4}, std::size_t{2}}) {
    SCOPED_TRACE(coeurs);
    // A thread of its own: a team of its own, whose workers start with its cores.
    std::thread([&] {
      const std::vector<int> permis(tous.begin(), tous.begin() + static_cast<std::ptrdiff_t>(coeurs));
      ASSERT_TRUE(vartel::plateforme::lier_fil_courant(permis));
      auto y = executer(**p, x);
      ASSERT_TRUE(y.ok()) << y.erreur();
      EXPECT_LE(ecart_relatif(y->front(), attendu), 1e-4);
      std::vector<std::vector<int>> vus(4);
#pragma omp parallel num_threads(4)
      vus[static_cast<std::size_t>(omp_get_thread_num())] = vartel::plateforme::coeurs_permis();
      EXPECT_EQ(vus[0], permis);  // the caller is never bound
      std::set<int> ouvriers;
      for (std::size_t k = 1; k < vus.size(); ++k) {
        if (k >= coeurs) {
          EXPECT_EQ(vus[k], permis);
          continue;
        }
        ASSERT_EQ(vus[k].size(), 1u);
        EXPECT_NE(std::find(permis.begin(), permis.end(), vus[k][0]), permis.end());
        ouvriers.insert(vus[k][0]);
      }
      EXPECT_EQ(ouvriers.size(), std::min(coeurs, vus.size()) - 1);
    }).join();
  }
}

// The memory made ahead of a plan's first run is the memory that run takes: it makes no
// buffer of its own.
TEST(ModelesReels, LaMemoirePrepareeSuffitALaPremiereExecution) {
  struct Cas {
    std::span<const std::uint8_t> octets;
    Forme forme;
    bool sans_code_genere;
  };
  for (const auto& c : {Cas{vartel::ocr::modele_detection(), {1, 3, 352, 672}, false},
                        Cas{vartel::ocr::modele_reconnaissance(), {1, 3, 48, 1200}, true}}) {
    auto m = charger(c.octets);
    ASSERT_TRUE(m);
    OptionsPlan o;
    o.sans_code_genere = c.sans_code_genere;
    auto p = preparer_plan(m, c.forme, o);
    ASSERT_TRUE(p.ok()) << p.erreur();
    const std::size_t avant = tampons_crees();
    preparer_memoire(**p);
    const std::size_t prets = tampons_crees();
    auto r = executer(**p, image(c.forme, 5));
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_EQ(tampons_crees(), prets) << "made ahead: " << prets - avant;
  }
}

// Asked for from two threads at once, as a reading does, the memory is made once.
TEST(ModelesReels, LaMemoireDemandeeDeDeuxFilsAuMemeMomentNEstFaiteQuUneFois) {
  auto m = charger(vartel::ocr::modele_detection());
  ASSERT_TRUE(m);
  auto p = preparer_plan(m, {1, 3, 544, 960}, {});
  ASSERT_TRUE(p.ok()) << p.erreur();
  const std::size_t avant = tampons_crees();
  std::atomic<int> partis{0};
  auto preparer = [&] {
    for (++partis; partis < 2;) {
    }
    preparer_memoire(**p);
  };
  std::thread autre(preparer);
  preparer();
  autre.join();
  EXPECT_EQ(tampons_crees() - avant, 1u);
}

// Runs side by side that the memory kept cannot hold all at once take turns in it instead of
// each faulting in a zone of its own, and each gives the result it gives alone.
TEST(ModelesReels, LesPassesQueLaMemoireGardeeNeTientPasToutesAttendentLeurTour) {
  auto m = charger(vartel::ocr::modele_detection());
  ASSERT_TRUE(m);
  auto grand = preparer_plan(m, {1, 3, 192, 256}, {});
  auto petit = preparer_plan(m, {1, 3, 128, 256}, {});
  ASSERT_TRUE(grand.ok() && petit.ok());
  ASSERT_LE(bilan(**petit).octets_memoire, bilan(**grand).octets_memoire);
  ASSERT_GT(bilan(**petit).octets_memoire * 2, bilan(**grand).octets_memoire) << "two must not fit at once";
  rendre_memoire_de_calcul();
  preparer_memoire(**grand);
  const Forme f{1, 3, 128, 256};
  auto seule = executer(**petit, image(f, 3));
  ASSERT_TRUE(seule.ok()) << seule.erreur();
  const std::size_t avant = tampons_crees();
  constexpr int kFils = 4;
  std::vector<vartel::Resultat<std::vector<Tenseur>>> r(kFils, vartel::echec(std::string("not run")));
  std::atomic<int> partis{0};
  std::vector<std::thread> fils;
  for (int k = 0; k < kFils; ++k)
    fils.emplace_back([&, k] {
      for (++partis; partis < kFils;) {
      }
      for (int tour = 0; tour < 3; ++tour) r[static_cast<std::size_t>(k)] = executer(**petit, image(f, 3));
    });
  for (auto& t : fils) t.join();
  EXPECT_EQ(tampons_crees(), avant);
  for (const auto& x : r) {
    ASSERT_TRUE(x.ok()) << x.erreur();
    EXPECT_TRUE(x->front().f == seule->front().f);
  }
}

// Values whose lives do not overlap share memory; what a run returns is its own, so the
// next run, which takes the same memory, leaves it as it was.
TEST(ModelesReels, LaMemoireDUnePasseSePartageEtSesSortiesLuiSurvivent) {
  auto m = charger(vartel::ocr::modele_detection());
  ASSERT_TRUE(m);
  const Forme f{1, 3, 160, 224};
  auto p = preparer_plan(m, f, {});
  ASSERT_TRUE(p.ok()) << p.erreur();
  const BilanPlan b = bilan(**p);
  EXPECT_GT(b.octets_memoire, 0u);
  // Under 40 %: the feature pyramid's sums run in one step with the residual and the
  // upsampling below them, whose short-lived values (counted here, sharing well) are gone.
  EXPECT_LT(b.octets_memoire * 5, b.octets_valeurs * 2) << b.octets_memoire << " of " << b.octets_valeurs;
  std::printf("MEM %zu of %zu\n", b.octets_memoire, b.octets_valeurs);

  auto premiere = executer(**p, image(f, 6));
  ASSERT_TRUE(premiere.ok()) << premiere.erreur();
  const Tenseur gardee = premiere->front();
  auto seconde = executer(**p, image(f, 7));
  ASSERT_TRUE(seconde.ok()) << seconde.erreur();
  EXPECT_TRUE(premiere->front().f == gardee.f);
  EXPECT_FALSE(seconde->front().f == gardee.f);
  EXPECT_FALSE(premiere->front().f.est_vue());
}

// Between readings the kept memory goes back to the system: a zone a run still holds stays
// (its outputs lie there), and the next run makes its memory anew, with the same result.
TEST(ModelesReels, LaMemoireRendueEpargneLaPasseEnCours) {
  auto m = charger(vartel::ocr::modele_detection());
  ASSERT_TRUE(m);
  const Forme f{1, 3, 160, 224};
  auto p = preparer_plan(m, f, {});
  ASSERT_TRUE(p.ok()) << p.erreur();
  const Tenseur x = image(f, 9);
  auto attendu = executer(**p, x);
  ASSERT_TRUE(attendu.ok()) << attendu.erreur();
  Tenseur lue;
  auto r = executer_et_lire(**p, x, [&](std::span<const Tenseur* const> sorties) {
    rendre_memoire_de_calcul();
    lue.f = Valeurs(sorties[0]->f.begin(), sorties[0]->f.end());
  });
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_TRUE(lue.f == attendu->front().f);

  rendre_memoire_de_calcul();
  const std::size_t avant = tampons_crees();
  auto apres = executer(**p, x);
  ASSERT_TRUE(apres.ok()) << apres.erreur();
  EXPECT_EQ(tampons_crees(), avant + 1);
  EXPECT_TRUE(apres->front().f == attendu->front().f);
}

// The folded weights go back too: a plan made after that folds them again, and a width met
// only then reads the same as through a model that kept them, with either kind of kernel.
TEST(ModelesReels, UnPlanFaitApresLaMemoireRendueLitPareil) {
  const Forme avant{1, 3, 48, 320}, apres{1, 3, 48, 176};
  for (bool sans_code_genere : {false, true}) {
    auto m = charger(vartel::ocr::modele_reconnaissance());
    auto temoin = charger(vartel::ocr::modele_reconnaissance());
    ASSERT_TRUE(m && temoin);
    (void)lancer(m, avant, image(avant, 3), false, sans_code_genere);
    rendre_memoire_de_calcul();
    const Tenseur x = image(apres, 4);
    const Tenseur y = lancer(m, apres, x, false, sans_code_genere);
    ASSERT_FALSE(y.f.empty());
    EXPECT_TRUE(y.f == lancer(temoin, apres, x, false, sans_code_genere).f) << "sans_code_genere " << sans_code_genere;
  }
}

// The model's last layer, a product, its bias and a softmax over 504 classes, makes a line's
// largest values: the bias goes into the product, the softmax writes where it reads, and the
// scores are those of the plain loops, with and without generated code.
TEST(ModelesReels, LeBiaisEntreDansLeProduitEtLeSoftmaxEcritOuIlLit) {
  auto m = charger(vartel::ocr::modele_reconnaissance());
  ASSERT_TRUE(m);
  const Forme f{1, 3, 48, 320};
  const Tenseur x = image(f, 8);
  const Tenseur attendu = lancer(m, f, x, true);
  for (const bool sans_code_genere : {true, false}) {
    SCOPED_TRACE(sans_code_genere);
    OptionsPlan o;
    o.sans_code_genere = sans_code_genere;
    auto p = preparer_plan(m, f, o);
    ASSERT_TRUE(p.ok()) << p.erreur();
    const Plan& plan = **p;
    const BilanPlan b = bilan(plan);
    ASSERT_GE(b.ops.size(), 2u);
    EXPECT_EQ(b.ops[b.ops.size() - 2], "MatMul+Add");
    EXPECT_EQ(b.ops.back(), "Softmax");
    const Etape& softmax = plan.etapes.back();
    EXPECT_EQ(plan.place_propre[static_cast<std::size_t>(softmax.sorties[0])],
              plan.place_propre[static_cast<std::size_t>(softmax.entrees[0])]);
    auto y = executer(plan, x);
    ASSERT_TRUE(y.ok()) << y.erreur();
    EXPECT_LE(ecart_relatif(y->front(), attendu), 1e-4);
  }
}

// Built-in model bytes outlive the model, and the build aligned their raw data: every f32
// weight is read where it lies, and a plan gives the same result as on copied weights.
TEST(ModelesReels, LesPoidsDesOctetsDurablesSontLusSurPlace) {
  for (auto octets : {vartel::ocr::modele_detection(), vartel::ocr::modele_reconnaissance()}) {
    auto copie = charger_modele(octets);
    auto sur_place = charger_modele_en_place(octets);
    ASSERT_TRUE(copie.ok() && sur_place.ok());
    std::size_t lus = 0, en_tout = 0;
    for (const auto& [nom, t] : (*sur_place)->poids) {
      if (t->type != TypeElement::F32) continue;
      const auto* debut = reinterpret_cast<const std::uint8_t*>(t->f.data());
      en_tout += t->f.size();
      if (t->f.est_vue() && debut >= octets.data() && debut + t->f.size() * 4 <= octets.data() + octets.size())
        lus += t->f.size();
      EXPECT_TRUE(t->f == (*copie)->poids.at(nom)->f) << nom;
    }
    EXPECT_EQ(lus, en_tout);
    EXPECT_GT(en_tout, 1000000u);
  }
  const Forme f{1, 3, 96, 128};
  auto x = image(f, 8);
  auto a = lancer(*charger_modele(vartel::ocr::modele_detection()), f, x, false);
  auto b = lancer(*charger_modele_en_place(vartel::ocr::modele_detection()), f, x, false);
  EXPECT_TRUE(a.f == b.f);
}
