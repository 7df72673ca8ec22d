/*
 * Checks MatMul, BatchNormalization, Softmax and ReduceMean against values small enough to derive
 * by hand. The tables concentrate on which axes an operator works over, how ranks and batch axes
 * combine, and what empty axes produce. BatchNormalization is also run and inferred directly, to
 * look at the list of outputs when optional ones are left out.
 */
#include <limits>

#include "ops_outils.h"

namespace vartel::onnx::essai {
namespace {

TEST(MatMul, SemantiqueNumpy) {
  const Tenseur a = tf({2, 3}, {1, 2, 3, 4, 5, 6});
  const Tenseur b = tf({3, 2}, {1, 0, 0, 1, 1, 1});
  // The rows of b pick and add columns: for a row (p, q, r) of a the product is (p + r, q + r), so
  // (1, 2, 3) gives (4, 5).
  verifier({
      {"2-D", noeud("MatMul"), {a, b}, 13, tf({2, 2}, {4, 5, 10, 11})},
      {"vector on the left", noeud("MatMul"), {tf({3}, {1, 2, 3}), b}, 13, tf({2}, {4, 5})},
      {"vector on the right", noeud("MatMul"), {a, tf({3}, {1, 1, 1})}, 13, tf({2}, {6, 15})},
      {"dot product", noeud("MatMul"), {tf({3}, {1, 2, 3}), tf({3}, {4, 5, 6})}, 9, tf({}, {32})},
      {"batched times matrix",
       noeud("MatMul"),
       {tf({2, 1, 2}, {1, 2, 3, 4}), tf({2, 2}, {1, 2, 3, 4})},
       13,
       tf({2, 1, 2}, {7, 10, 15, 22})},
      {"batch axes broadcast",
       noeud("MatMul"),
       {tf({2, 1, 1, 2}, {1, 2, 3, 4}), tf({3, 2, 1}, {1, 1, 2, 1, 3, 1})},
       13,
       tf({2, 3, 1, 1}, {3, 4, 5, 7, 10, 13})},
      {"empty inner axis gives zeros", noeud("MatMul"), {tf({2, 0}, {}), tf({0, 3}, {})}, 13, tf({2, 3}, Floats(6))},
      {"empty batch", noeud("MatMul"), {tf({0, 2, 3}, {}), b}, 13, tf({0, 2, 2}, {})},
  });
  // The matrices in the second row do multiply, 1x3 by 3x1; only the batch extents 2 and 3 clash.
  verifier_erreurs({
      {"inner extents", noeud("MatMul"), {a, a}, 13, "cannot be multiplied"},
      {"batch axes", noeud("MatMul"), {tf({2, 1, 3}, Floats(6)), tf({3, 3, 1}, Floats(9))}, 13, "do not broadcast"},
      {"scalar", noeud("MatMul"), {tf({}, {1}), b}, 13, "rank 1"},
  });
}

TEST(BatchNormalization, FormeInference) {
  const Tenseur x = tf({1, 2, 1, 2}, {1, 2, 3, 4});
  // Each channel has its own four parameters. Channel 0 maps 2 to (2 - 1) / sqrt(4) * 2 + 0 = 1,
  // and channel 1 maps 4 to (4 - 3) / sqrt(1) * 1 + 1 = 2.
  const Tenseur scale = tf({2}, {2, 1}), biais = tf({2}, {0, 1}), moyenne = tf({2}, {1, 3}), variance = tf({2}, {4, 1});
  verifier({
      {"epsilon 0",
       noeud("BatchNormalization", {{"epsilon", 0.0f}}),
       {x, scale, biais, moyenne, variance},
       9,
       tf({1, 2, 1, 2}, {0, 1, 1, 2})},
      {"default epsilon",
       noeud("BatchNormalization"),
       {x, scale, biais, moyenne, variance},
       15,
       tf({1, 2, 1, 2}, {0, 1, 1, 2})},
      {"rank 2",
       noeud("BatchNormalization", {{"epsilon", 0.0f}}),
       {tf({2, 2}, {1, 3, 5, 4}), scale, biais, moyenne, variance},
       14,
       tf({2, 2}, {0, 1, 4, 2})},
  });
  // Optional outputs left unnamed come back empty.
  Noeud sans_nom = noeud("BatchNormalization", {{"epsilon", 0.0f}});
  sans_nom.sorties = {"y", "", ""};
  auto r = executer(sans_nom, {x, scale, biais, moyenne, variance}, 9);
  ASSERT_TRUE(r.ok()) << r.erreur();
  // Omitted outputs keep their position, so the list has three entries; this must hold before
  // index 2 is read below.
  ASSERT_EQ(r->size(), 3u);
  attendre_proche((*r)[0].f, {0, 1, 1, 2});
  EXPECT_EQ((*r)[2].nombre(), 0);
  // Inference has to report as many outputs as execution returned.
  auto s = inferer(sans_nom, {x, scale, biais, moyenne, variance}, 9);
  ASSERT_TRUE(s.ok()) << s.erreur();
  EXPECT_EQ(s->size(), 3u);

  // Naming the second output asks for statistics, which is refused; merely leaving it unnamed, as
  // above, is accepted.
  Noeud avec_statistiques = noeud("BatchNormalization");
  avec_statistiques.sorties = {"y", "moyenne"};
  verifier_erreurs({
      {"training",
       noeud("BatchNormalization", {{"training_mode", std::int64_t{1}}}),
       {x, scale, biais, moyenne, variance},
       14,
       "training"},
      {"statistics outputs", avec_statistiques, {x, scale, biais, moyenne, variance}, 9, "does not produce output 1"},
      {"scale shape", noeud("BatchNormalization"), {x, tf({3}, {1, 1, 1}), biais, moyenne, variance}, 9, "scale"},
      {"variance missing",
       noeud("BatchNormalization"),
       {x, scale, biais, moyenne, std::nullopt},
       9,
       "required input 4"},
  });
}

TEST(Softmax, AxeSelonOpset) {
  const Tenseur x = tf({2, 3}, {1, 2, 3, 1, 1, 1});
  // Softmax of {1, 2, 3}: the first value is e / (e + e^2 + e^3), about 2.718 / 30.193 = 0.0900.
  const Floats rangee{0.09003057f, 0.24472847f, 0.66524096f};
  const float tiers = 1.0f / 3.0f;
  // Same values as x with a leading axis. At rank 2 the old and new defaults give equal results;
  // rank 3 tells them apart.
  const Tenseur x3 = tf({1, 2, 3}, {1, 2, 3, 1, 1, 1});
  // Before 13, axis 1 of x3 starts a block of all six values that sums to 1. From 13 the same axis
  // normalizes pairs: 2 against 1 gives 1 / (1 + e^-1) = 0.731. In the last row exp(1000)
  // overflows, so a direct quotient would be NaN; shifting by the maximum first leaves 1 / 2.
  verifier({
      {"last axis by default from 13",
       noeud("Softmax"),
       {x},
       13,
       tf({2, 3}, {rangee[0], rangee[1], rangee[2], tiers, tiers, tiers})},
      {"axis 1 by default before 13",
       noeud("Softmax"),
       {x},
       11,
       tf({2, 3}, {rangee[0], rangee[1], rangee[2], tiers, tiers, tiers})},
      {"before 13 the axis starts a flattened block",
       noeud("Softmax"),
       {x3},
       11,
       tf({1, 2, 3}, {0.07088510f, 0.19268567f, 0.52377395f, 0.07088510f, 0.07088510f, 0.07088510f})},
      {"from 13 one axis only",
       noeud("Softmax", {{"axis", std::int64_t{1}}}),
       {x3},
       13,
       tf({1, 2, 3}, {0.5f, 0.73105858f, 0.88079708f, 0.5f, 0.26894142f, 0.11920292f})},
      {"negative axis",
       noeud("Softmax", {{"axis", std::int64_t{-2}}}),
       {x3},
       13,
       tf({1, 2, 3}, {0.5f, 0.73105858f, 0.88079708f, 0.5f, 0.26894142f, 0.11920292f})},
      {"large values stay finite", noeud("Softmax"), {tf({2}, {1000, 1000})}, 13, tf({2}, {0.5f, 0.5f})},
  });
  verifier_erreurs({{"axis", noeud("Softmax", {{"axis", std::int64_t{2}}}), {x}, 13, "out of range"}});
}

TEST(ReduceMean, AxesEtKeepdims) {
  const Tenseur x = suite({2, 3});
  // Reduced axes stay with extent 1 unless keepdims is 0, and no axes means all of them. Reducing
  // {0, 2} averages values that aren't adjacent: 0, 1, 4, 5 give 2.5. The mean over an empty axis
  // is expected to be 0, not the NaN of 0 / 0.
  verifier({
      {"axis 1 kept", noeud("ReduceMean", {{"axes", Ints{1}}}), {x}, 13, tf({2, 1}, {1, 4})},
      {"axis 0 dropped",
       noeud("ReduceMean", {{"axes", Ints{0}}, {"keepdims", std::int64_t{0}}}),
       {x},
       13,
       tf({3}, {1.5f, 2.5f, 3.5f})},
      {"all axes", noeud("ReduceMean"), {x}, 11, tf({1, 1}, {2.5f})},
      {"all axes dropped", noeud("ReduceMean", {{"keepdims", std::int64_t{0}}}), {x}, 11, tf({}, {2.5f})},
      {"negative axis",
       noeud("ReduceMean", {{"axes", Ints{-1}}, {"keepdims", std::int64_t{0}}}),
       {x},
       11,
       tf({2}, {1, 4})},
      {"outer axes", noeud("ReduceMean", {{"axes", Ints{0, 2}}}), {suite({2, 2, 2})}, 13, tf({1, 2, 1}, {2.5f, 4.5f})},
      {"channel mean of a sequence",
       noeud("ReduceMean", {{"axes", Ints{-1}}}),
       {suite({1, 2, 4})},
       13,
       tf({1, 2, 1}, {1.5f, 5.5f})},
      {"empty axis gives 0", noeud("ReduceMean", {{"axes", Ints{1}}}), {tf({2, 0}, {})}, 13, tf({2, 1}, {0, 0})},
  });
  // At rank 2, -1 resolves to axis 1, so the first row names it twice.
  verifier_erreurs({
      {"repeated", noeud("ReduceMean", {{"axes", Ints{1, -1}}}), {x}, 13, "twice"},
      {"range", noeud("ReduceMean", {{"axes", Ints{2}}}), {x}, 13, "out of range"},
  });
}

}  // namespace
}  // namespace vartel::onnx::essai
