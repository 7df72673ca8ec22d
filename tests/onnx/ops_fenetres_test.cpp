/*
 * Checks the sliding-window operators (Conv, ConvTranspose, AveragePool, GlobalAveragePool) on
 * inputs small enough to work out by hand. Table rows give a label, a node, its inputs, the opset
 * version and then either the expected tensor or a text expected in the error. Because the opset
 * is part of a row, the same attributes can expect different results at different versions. One
 * test departs from the tables: it runs Conv and ConvTranspose on random data and compares two
 * inner products, so a mistake in one loop that the other doesn't mirror shows up as a difference.
 */
#include <random>

#include "vartel/essais/aleatoire.h"
#include "ops_outils.h"

namespace vartel::onnx::essai {
namespace {

// With weights of 1 a convolution output is simply the sum of the inputs under the window, which
// keeps the expected tables checkable by mental arithmetic. The value count is the product of the
// extents, so the data matches the shape at any rank.
Tenseur uns(Forme forme) { return tf(forme, Floats(static_cast<std::size_t>(produit(forme)), 1.0f)); }

TEST(Conv, TablesALaMain) {
  // The plane holds 0 to 8 row by row, so the first 2x2 window sums 0 + 1 + 3 + 4 = 8 and the full
  // 3x3 sum is 36.
  const Tenseur x = suite({1, 1, 3, 3});
  const Tenseur w2 = uns({1, 1, 2, 2});
  const Tenseur w3 = uns({1, 1, 3, 3});
  // Pads list the begin values of the spatial axes first, then the end values: {0, 2, 0, 0} adds
  // two zeros on the left only, so {1, 2, 3} with weights {1, 10} gives 0, 10, 21, 32. Dilation 2
  // picks the corners, 0 + 2 + 6 + 8 = 16. SAME_UPPER puts an odd pad at the end (last window 4 +
  // 0 = 4) and SAME_LOWER at the start (first window 0 + 1 = 1). With stride 2 over five values,
  // SAME keeps ceil(5 / 2) = 3 outputs and needs two pads, one on each side.
  verifier({
      {"plain 2x2", noeud("Conv"), {x, w2}, 11, tf({1, 1, 2, 2}, {8, 12, 20, 24})},
      {"pads 1",
       noeud("Conv", {{"pads", Ints{1, 1, 1, 1}}}),
       {x, w3},
       11,
       tf({1, 1, 3, 3}, {8, 15, 12, 21, 36, 27, 20, 33, 24})},
      {"stride 2 with pads",
       noeud("Conv", {{"pads", Ints{1, 1, 1, 1}}, {"strides", Ints{2, 2}}}),
       {x, w3},
       11,
       tf({1, 1, 2, 2}, {8, 12, 20, 24})},
      {"bias", noeud("Conv"), {x, w2, tf({1}, {10})}, 11, tf({1, 1, 2, 2}, {18, 22, 30, 34})},
      {"dilation 2", noeud("Conv", {{"dilations", Ints{2, 2}}}), {x, w2}, 11, tf({1, 1, 1, 1}, {16})},
      {"two groups",
       noeud("Conv", {{"group", std::int64_t{2}}}),
       {suite({1, 2, 2, 2}), tf({2, 1, 1, 1}, {1, 10})},
       11,
       tf({1, 2, 2, 2}, {0, 1, 2, 3, 40, 50, 60, 70})},
      {"channels summed",
       noeud("Conv"),
       {tf({1, 2, 1, 2}, {1, 2, 3, 4}), tf({1, 2, 1, 1}, {1, 10})},
       11,
       tf({1, 1, 1, 2}, {31, 42})},
      {"depthwise 1-D with pads",
       noeud("Conv", {{"group", std::int64_t{2}}, {"pads", Ints{1, 1}}}),
       {tf({1, 2, 4}, {1, 2, 3, 4, 10, 20, 30, 40}), tf({2, 1, 3}, {1, 0, -1, 1, 1, 1})},
       11,
       tf({1, 2, 4}, {-2, -2, -2, 3, 30, 60, 90, 70})},
      {"same upper",
       noeud("Conv", {{"auto_pad", std::string("SAME_UPPER")}}),
       {tf({1, 1, 1, 4}, {1, 2, 3, 4}), uns({1, 1, 1, 2})},
       11,
       tf({1, 1, 1, 4}, {3, 5, 7, 4})},
      {"same lower",
       noeud("Conv", {{"auto_pad", std::string("SAME_LOWER")}}),
       {tf({1, 1, 1, 4}, {1, 2, 3, 4}), uns({1, 1, 1, 2})},
       11,
       tf({1, 1, 1, 4}, {1, 3, 5, 7})},
      {"same upper stride 2",
       noeud("Conv", {{"auto_pad", std::string("SAME_UPPER")}, {"strides", Ints{1, 2}}}),
       {tf({1, 1, 1, 5}, {1, 2, 3, 4, 5}), uns({1, 1, 1, 3})},
       11,
       tf({1, 1, 1, 3}, {3, 9, 9})},
      {"valid ignores pads",
       noeud("Conv", {{"auto_pad", std::string("VALID")}, {"pads", Ints{1, 1, 1, 1}}}),
       {x, w2},
       11,
       tf({1, 1, 2, 2}, {8, 12, 20, 24})},
      {"asymmetric pads",
       noeud("Conv", {{"pads", Ints{0, 2, 0, 0}}}),
       {tf({1, 1, 1, 3}, {1, 2, 3}), tf({1, 1, 1, 2}, {1, 10})},
       11,
       tf({1, 1, 1, 4}, {0, 10, 21, 32})},
      {"3-D", noeud("Conv"), {suite({1, 1, 2, 2, 2}), uns({1, 1, 2, 2, 2})}, 11, tf({1, 1, 1, 1, 1}, {28})},
      {"batch of two",
       noeud("Conv"),
       {tf({2, 1, 1, 2}, {1, 2, 3, 4}), tf({1, 1, 1, 2}, {1, 10})},
       11,
       tf({2, 1, 1, 1}, {21, 43})},
      {"kernel_shape attribute agrees",
       noeud("Conv", {{"kernel_shape", Ints{2, 2}}}),
       {x, w2},
       9,
       tf({1, 1, 2, 2}, {8, 12, 20, 24})},
  });
}

TEST(Conv, Erreurs) {
  // Three channels make both channel checks meaningful: weights built for 2 channels can't match,
  // and 3 can't be split into 2 groups.
  const Tenseur x = suite({1, 3, 3, 3});
  // Apart from the channel and group rows, the weights suit the input's channels wherever they
  // can, so the fault named by the label is the one to be reported. The text fragments tie these
  // rows to the wording of the messages: rewording an error means updating them.
  verifier_erreurs({
      {"channels", noeud("Conv"), {x, uns({1, 2, 1, 1})}, 13, "do not agree"},
      {"groups", noeud("Conv", {{"group", std::int64_t{2}}}), {x, uns({2, 1, 1, 1})}, 13, "do not agree"},
      {"bias", noeud("Conv"), {x, uns({1, 3, 1, 1}), tf({2}, {0, 0})}, 13, "bias"},
      {"rank", noeud("Conv"), {tf({3, 3}, Floats(9)), uns({1, 3})}, 13, "rank 3 to 5"},
      {"auto_pad", noeud("Conv", {{"auto_pad", std::string("SAME")}}), {x, uns({1, 3, 1, 1})}, 13, "auto_pad"},
      {"strides length", noeud("Conv", {{"strides", Ints{1}}}), {x, uns({1, 3, 1, 1})}, 13, "'strides'"},
      {"kernel_shape differs",
       noeud("Conv", {{"kernel_shape", Ints{3, 3}}}),
       {x, uns({1, 3, 1, 1})},
       13,
       "kernel_shape"},
      {"weights missing", noeud("Conv"), {x}, 13, "required input 1"},
  });
}

TEST(ConvTranspose, TablesALaMain) {
  // Values 1 to 4 are distinct, so each cell of the output shows which input elements reached it.
  const Tenseur x = tf({1, 1, 2, 2}, {1, 2, 3, 4});
  const Tenseur w = uns({1, 1, 2, 2});
  const Ints s2{2, 2};
  // Each input value spreads a scaled copy of the kernel, and copies that overlap add up: at
  // stride 1 the centre gets 1 + 2 + 3 + 4 = 10, while at stride 2 the 2x2 copies just touch. Pads
  // remove border cells instead of adding them. With output_shape 3 against a natural extent of 4,
  // one cell must go: the first by default, the last under SAME_UPPER. In the 1-D rows the natural
  // output is {1, 1, 3, 2, 2} and SAME trims it to 2 * 2 = 4 cells, from the end for upper and
  // from the start for lower.
  verifier({
      {"stride 1 overlaps", noeud("ConvTranspose"), {x, w}, 11, tf({1, 1, 3, 3}, {1, 3, 2, 4, 10, 6, 3, 7, 4})},
      {"stride 2 tiles",
       noeud("ConvTranspose", {{"strides", s2}}),
       {x, w},
       11,
       tf({1, 1, 4, 4}, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4})},
      {"pads crop",
       noeud("ConvTranspose", {{"strides", s2}, {"pads", Ints{1, 1, 1, 1}}}),
       {x, w},
       11,
       tf({1, 1, 2, 2}, {1, 2, 3, 4})},
      {"output_padding gets the bias only",
       noeud("ConvTranspose", {{"strides", s2}, {"output_padding", Ints{1, 1}}}),
       {x, w, tf({1}, {0.5f})},
       11,
       tf({1, 1, 5, 5}, {1.5f, 1.5f, 2.5f, 2.5f, 0.5f, 1.5f, 1.5f, 2.5f, 2.5f, 0.5f, 3.5f, 3.5f, 4.5f,
                         4.5f, 0.5f, 3.5f, 3.5f, 4.5f, 4.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f})},
      {"output_shape pads at the start",
       noeud("ConvTranspose", {{"strides", s2}, {"output_shape", Ints{3, 3}}}),
       {x, w},
       11,
       tf({1, 1, 3, 3}, {1, 2, 2, 3, 4, 4, 3, 4, 4})},
      {"output_shape same upper",
       noeud("ConvTranspose", {{"strides", s2}, {"output_shape", Ints{3, 3}}, {"auto_pad", std::string("SAME_UPPER")}}),
       {x, w},
       11,
       tf({1, 1, 3, 3}, {1, 1, 2, 1, 1, 2, 3, 3, 4})},
      {"same upper",
       noeud("ConvTranspose", {{"strides", Ints{2}}, {"auto_pad", std::string("SAME_UPPER")}}),
       {tf({1, 1, 2}, {1, 2}), uns({1, 1, 3})},
       11,
       tf({1, 1, 4}, {1, 1, 3, 2})},
      {"same lower",
       noeud("ConvTranspose", {{"strides", Ints{2}}, {"auto_pad", std::string("SAME_LOWER")}}),
       {tf({1, 1, 2}, {1, 2}), uns({1, 1, 3})},
       11,
       tf({1, 1, 4}, {1, 3, 2, 2})},
      {"groups",
       noeud("ConvTranspose", {{"group", std::int64_t{2}}}),
       {tf({1, 2, 1, 1}, {1, 2}), tf({2, 2, 1, 1}, {1, 2, 3, 4})},
       11,
       tf({1, 4, 1, 1}, {1, 2, 6, 8})},
      {"channels summed",
       noeud("ConvTranspose"),
       {tf({1, 2, 1, 1}, {1, 2}), tf({2, 1, 1, 1}, {3, 4})},
       11,
       tf({1, 1, 1, 1}, {11})},
      {"dilation 2",
       noeud("ConvTranspose", {{"dilations", Ints{2}}}),
       {tf({1, 1, 2}, {1, 2}), tf({1, 1, 2}, {1, 10})},
       11,
       tf({1, 1, 4}, {1, 2, 10, 20})},
  });
  // The weights' first axis counts input channels here, unlike in Conv, so {2, 1, 2, 2} clashes
  // with the single channel of x. An output padding of 1 is refused because the stride is 1: no
  // input extent lost to rounding is left to restore.
  verifier_erreurs({
      {"channels", noeud("ConvTranspose"), {x, uns({2, 1, 2, 2})}, 13, "do not agree"},
      {"output_padding too large",
       noeud("ConvTranspose", {{"output_padding", Ints{1, 1}}}),
       {x, w},
       13,
       "output_padding"},
      {"output_shape length", noeud("ConvTranspose", {{"output_shape", Ints{3}}}), {x, w}, 13, "output_shape"},
      {"bias", noeud("ConvTranspose"), {x, w, tf({2}, {0, 0})}, 13, "bias"},
  });
}

// A transposed convolution is the adjoint of the convolution with the same weights:
// <conv(x), y> = <x, conv_transpose(y)> for every x and y. This checks both loops together
// over strides, pads, dilations and groups without restating either.
TEST(ConvTranspose, AdjointeDeLaConvolution) {
  // The first weight axis is m, which must be divisible by groupes, as must the channel count
  // x[1]. The vectors noyau, pas and dilatations hold one entry per spatial axis, while pads holds
  // two: begins, then ends. The cases mix asymmetric pads, unequal strides, a 1-D input and
  // strides that skip input cells.
  struct Config {
    Forme x;  // N, C, spatial...
    std::int64_t m, groupes;
    Ints noyau, pas, dilatations, pads;
  } configs[] = {
      {{1, 2, 5, 6}, 4, 1, {3, 3}, {1, 1}, {1, 1}, {1, 1, 1, 1}},
      {{2, 4, 7, 5}, 6, 2, {3, 2}, {2, 2}, {1, 1}, {1, 0, 0, 1}},
      {{1, 3, 9, 8}, 3, 3, {3, 3}, {2, 3}, {2, 1}, {2, 1, 1, 2}},
      {{1, 2, 11}, 2, 1, {4}, {3}, {2}, {0, 3}},
      {{1, 4, 6, 6}, 8, 4, {1, 1}, {2, 2}, {1, 1}, {0, 0, 0, 0}},
  };
  // A fixed seed starts each run from the same generator state, so a failing configuration can be
  // reproduced.
  std::mt19937 alea(7);
  auto hasard = [&](Forme f) { return vartel::essais::tenseur_aleatoire(f, alea); };
  int numero = 0;
  for (const auto& c : configs) {
    // The trace adds the configuration's index to failures inside the loop, where the line number
    // alone wouldn't tell which one broke.
    SCOPED_TRACE("configuration " + std::to_string(numero++));
    // One weight tensor serves both operators. Conv reads its axes as m outputs by x[1] / groupes
    // inputs per group; ConvTranspose reads the same axes as m inputs by x[1] / groupes outputs
    // per group, which brings back x[1] channels.
    Forme fw{c.m, c.x[1] / c.groupes};
    fw.insert(fw.end(), c.noyau.begin(), c.noyau.end());
    const Tenseur x = hasard(c.x), w = hasard(fw);
    std::map<std::string, ValeurAttribut> attributs{
        {"strides", c.pas}, {"dilations", c.dilatations}, {"pads", c.pads}, {"group", c.groupes}};
    const Tenseur y = un(noeud("Conv", attributs), {x, w}, 11);
    // A failed ASSERT leaves the whole test, so the later configurations don't run either.
    ASSERT_FALSE(y.forme.empty());
    // The output padding that brings the transposed output back to the input's extent.
    Ints complement;
    const std::size_t n = c.noyau.size();
    for (std::size_t a = 0; a < n; ++a) {
      // Extent covered by the dilated kernel: 4 taps at dilation 2 span (4 - 1) * 2 + 1 = 7 cells.
      const std::int64_t etendue = (c.noyau[a] - 1) * c.dilatations[a] + 1;
      // Conv rounds its output extent down, so several input extents give the same output; the
      // remainder says which one x had. In configuration 1, axis 0 gives (7 + 1 + 0 - 3) % 2 = 1:
      // Conv yields 3 rows, transposing them gives (3 - 1) * 2 + 3 - 1 = 6, and the extra 1
      // restores 7. The remainder stays below the stride.
      complement.push_back((c.x[a + 2] + c.pads[a] + c.pads[a + n] - etendue) % c.pas[a]);
    }
    // Added only after Conv has run, since this attribute belongs to ConvTranspose alone; strides,
    // dilations, pads and groups stay shared by both nodes.
    attributs["output_padding"] = complement;
    // z plays the role of y in the identity, so it needs the shape of the convolution's output for
    // the first inner product to be defined.
    const Tenseur z = hasard(y.forme);
    const Tenseur xt = un(noeud("ConvTranspose", attributs), {z, w}, 11);
    // Must come before the sums: the second loop indexes xt with the size of x and would read out
    // of bounds if xt were smaller.
    ASSERT_EQ(xt.forme, x.forme);
    double gauche = 0.0, droite = 0.0;
    // Products are accumulated in double so that the rounding of the sum stays small beside the
    // float rounding inside the operators.
    for (std::size_t k = 0; k < y.f.size(); ++k) gauche += double(y.f[k]) * z.f[k];
    for (std::size_t k = 0; k < x.f.size(); ++k) droite += double(x.f[k]) * xt.f[k];
    // The tolerance is relative for sums above 1 in magnitude and an absolute 1e-3 below, so a sum
    // near zero doesn't demand an exact match.
    EXPECT_NEAR(gauche, droite, 1e-3 * std::max(1.0, std::fabs(gauche)));
  }
}

TEST(AveragePool, BordsEtArrondis) {
  const Tenseur x = suite({1, 1, 3, 3});
  const Tenseur ligne5 = tf({1, 1, 1, 5}, {1, 2, 3, 4, 5});
  const Ints k3{3, 3}, p1{1, 1, 1, 1};
  // The divisor is what these rows pin down. In the padded 3x3 corner the sum is 8, divided by 4
  // real cells (2) or by 9 when pads count. A window that ceil_mode lets run past the input is
  // different: the overhang isn't padding, so {5} gives 5 / 1 even with count_include_pad, while
  // under SAME_UPPER the missing cell is a true pad and gives 5 / 2 = 2.5. With pads of 1 around
  // five values, ceil would allow four windows, but the fourth would start in the end pad and is
  // dropped. At opset 9 ceil_mode is ignored, leaving 2 outputs.
  verifier({
      {"2x2 stride 1", noeud("AveragePool", {{"kernel_shape", Ints{2, 2}}}), {x}, 11, tf({1, 1, 2, 2}, {2, 3, 5, 6})},
      {"pads not counted",
       noeud("AveragePool", {{"kernel_shape", k3}, {"pads", p1}}),
       {x},
       11,
       tf({1, 1, 3, 3}, {2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f, 6})},
      {"pads counted",
       noeud("AveragePool", {{"kernel_shape", k3}, {"pads", p1}, {"count_include_pad", std::int64_t{1}}}),
       {x},
       11,
       tf({1, 1, 3, 3}, {8 / 9.f, 15 / 9.f, 12 / 9.f, 21 / 9.f, 4, 3, 20 / 9.f, 33 / 9.f, 24 / 9.f})},
      {"floor",
       noeud("AveragePool", {{"kernel_shape", Ints{1, 2}}, {"strides", Ints{1, 2}}}),
       {ligne5},
       11,
       tf({1, 1, 1, 2}, {1.5f, 3.5f})},
      {"ceil keeps a partial window",
       noeud("AveragePool", {{"kernel_shape", Ints{1, 2}}, {"strides", Ints{1, 2}}, {"ceil_mode", std::int64_t{1}}}),
       {ligne5},
       11,
       tf({1, 1, 1, 3}, {1.5f, 3.5f, 5})},
      {"ceil with counted pads divides by the padded part only",
       noeud("AveragePool", {{"kernel_shape", Ints{1, 2}},
                             {"strides", Ints{1, 2}},
                             {"ceil_mode", std::int64_t{1}},
                             {"count_include_pad", std::int64_t{1}}}),
       {ligne5},
       11,
       tf({1, 1, 1, 3}, {1.5f, 3.5f, 5})},
      {"ceil drops a window starting in the end pad",
       noeud("AveragePool", {{"kernel_shape", Ints{1, 2}},
                             {"strides", Ints{1, 2}},
                             {"ceil_mode", std::int64_t{1}},
                             {"pads", Ints{0, 1, 0, 1}}}),
       {ligne5},
       11,
       tf({1, 1, 1, 3}, {1, 2.5f, 4.5f})},
      {"same drop, pads counted",
       noeud("AveragePool", {{"kernel_shape", Ints{1, 2}},
                             {"strides", Ints{1, 2}},
                             {"ceil_mode", std::int64_t{1}},
                             {"pads", Ints{0, 1, 0, 1}},
                             {"count_include_pad", std::int64_t{1}}}),
       {ligne5},
       11,
       tf({1, 1, 1, 3}, {0.5f, 2.5f, 4.5f})},
      {"ceil_mode unknown at opset 9",
       noeud("AveragePool", {{"kernel_shape", Ints{1, 2}}, {"strides", Ints{1, 2}}, {"ceil_mode", std::int64_t{1}}}),
       {ligne5},
       9,
       tf({1, 1, 1, 2}, {1.5f, 3.5f})},
      {"same upper",
       noeud("AveragePool",
             {{"kernel_shape", Ints{1, 2}}, {"strides", Ints{1, 2}}, {"auto_pad", std::string("SAME_UPPER")}}),
       {ligne5},
       11,
       tf({1, 1, 1, 3}, {1.5f, 3.5f, 5})},
      {"same upper, pads counted",
       noeud("AveragePool", {{"kernel_shape", Ints{1, 2}},
                             {"strides", Ints{1, 2}},
                             {"auto_pad", std::string("SAME_UPPER")},
                             {"count_include_pad", std::int64_t{1}}}),
       {ligne5},
       11,
       tf({1, 1, 1, 3}, {1.5f, 3.5f, 2.5f})},
      {"1-D",
       noeud("AveragePool", {{"kernel_shape", Ints{2}}}),
       {tf({1, 1, 4}, {1, 2, 3, 4})},
       11,
       tf({1, 1, 3}, {1.5f, 2.5f, 3.5f})},
  });
  // Pooling has no weights to take a window size from, so kernel_shape is mandatory. Matching of
  // auto_pad is case-sensitive, and two spatial axes need four pads, not two.
  verifier_erreurs({
      {"no kernel", noeud("AveragePool"), {x}, 13, "kernel_shape"},
      {"dilations", noeud("AveragePool", {{"kernel_shape", k3}, {"dilations", Ints{2, 2}}}), {x}, 13, "dilations"},
      {"auto_pad",
       noeud("AveragePool", {{"kernel_shape", k3}, {"auto_pad", std::string("same")}}),
       {x},
       13,
       "auto_pad"},
      {"pads length", noeud("AveragePool", {{"kernel_shape", k3}, {"pads", Ints{1, 1}}}), {x}, 13, "'pads'"},
  });
}

TEST(GlobalAveragePool, MoyenneParPlan) {
  // An empty plane has a sum of 0 over 0 cells; the expected result is 0, where a plain division
  // would give NaN. Channels stay separate: 0 to 3 average to 1.5 and 4 to 7 to 5.5.
  verifier({
      {"2-D", noeud("GlobalAveragePool"), {suite({1, 2, 2, 2})}, 11, tf({1, 2, 1, 1}, {1.5f, 5.5f})},
      {"1-D", noeud("GlobalAveragePool"), {suite({2, 1, 3})}, 11, tf({2, 1, 1}, {1, 4})},
      {"empty planes average to 0", noeud("GlobalAveragePool"), {tf({1, 2, 0, 3}, {})}, 11, tf({1, 2, 1, 1}, {0, 0})},
  });
  // A rank 2 input has only batch and channel axes, hence nothing to average over.
  verifier_erreurs({{"rank", noeud("GlobalAveragePool"), {suite({2, 2})}, 13, "rank 3"}});
}

}  // namespace
}  // namespace vartel::onnx::essai
