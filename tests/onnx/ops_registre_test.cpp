/*
 * Checks the rules that operators share, whatever they compute: which names exist at which opset,
 * how bad inputs are reported, what shape inference needs to know, how output tensors are reused
 * and what empty tensors give. Some tests call the entry points directly, while the tables go
 * through the helpers that execute a node or infer its outputs. The empty-tensor table uses un, so
 * execution and inference must also agree there. The reuse test depends on the order of its calls,
 * because each one writes into the outputs left by the one before.
 */
#include "ops_outils.h"

namespace vartel::onnx::essai {
namespace {

TEST(Registre, OperateursParOpset) {
  const char* tous[] = {"Add",
                        "AveragePool",
                        "BatchNormalization",
                        "Cast",
                        "Clip",
                        "Concat",
                        "Constant",
                        "Conv",
                        "ConvTranspose",
                        "Div",
                        "GlobalAveragePool",
                        "HardSigmoid",
                        "MatMul",
                        "Mul",
                        "Pow",
                        "ReduceMean",
                        "Relu",
                        "Reshape",
                        "Shape",
                        "Sigmoid",
                        "Slice",
                        "Softmax",
                        "Sqrt",
                        "Squeeze",
                        "Sub",
                        "Transpose",
                        "Gather",
                        "Unsqueeze",
                        "Identity",
                        "Flatten",
                        "MaxPool"};
  // Both ends count: 9 and 17 are the first and last opsets that these names must be taken at.
  for (const char* op : tous)
    for (int opset = 9; opset <= 17; ++opset) EXPECT_TRUE(operateur_pris_en_charge(op, opset)) << op << " " << opset;
  // The edges of the table: Resize starts at 10, just where Upsample stops, and Conv is refused
  // one step outside 9 to 17 on either side. The lower-case "conv" shows that names are matched
  // with their case.
  const struct {
    const char* op;
    int opset;
    bool attendu;
  } cas[] = {
      {"Resize", 9, false},    {"Resize", 10, true},   {"Resize", 17, true}, {"Upsample", 9, true},
      {"Upsample", 10, false}, {"Conv", 8, false},     {"Conv", 18, false},  {"ReduceMean", 18, false},
      {"LSTM", 11, false},     {"MaxPool", 11, true},  {"conv", 11, false},
  };
  for (const auto& c : cas) EXPECT_EQ(operateur_pris_en_charge(c.op, c.opset), c.attendu) << c.op << " " << c.opset;
}

TEST(Registre, ErreursCommunes) {
  // Inputs are counted from 0, so MatMul given one tensor lacks "required input 1", its second. A
  // {2, 2} shape needs 4 values, and the row that gives 3 must be refused before the kernel reads
  // them.
  verifier_erreurs({
      {"unknown operator", noeud("LSTM"), {tf({1}, {1})}, 11, "not supported at opset 11"},
      {"too many inputs", noeud("Relu"), {tf({1}, {1}), tf({1}, {1})}, 13, "at most 1"},
      {"missing input", noeud("MatMul"), {tf({1}, {1})}, 13, "required input 1"},
      {"values do not fill the shape", noeud("Relu"), {tf({2, 2}, {1, 2, 3})}, 13, "holds 3 values"},
      {"negative dimension", noeud("Relu"), {tf({-1}, {})}, 13, "negative dimension"},
  });
  // A node without a name is still named by its operator.
  auto r = executer(noeud("Relu", {}, ""), {}, 13);
  ASSERT_FALSE(r.ok());
  // rfind from position 0 can match at the start alone, so this checks a prefix: the message opens
  // with the operator and has no empty quotes for the missing name.
  EXPECT_EQ(r.erreur().rfind("Relu node: ", 0), 0u) << r.erreur();

  // An extent of -1 stands for an unknown size. Inference refuses it rather than carrying it into
  // the output shape, even for Relu, which needs no input values.
  InfoEntree inconnue{TypeElement::F32, {1, -1}, nullptr};
  const InfoEntree* p[] = {&inconnue};
  auto s = inferer_sorties(noeud("Relu"), p, 13);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.erreur().find("unknown dimension"), std::string::npos) << s.erreur();
}

// Shape inference needs the values of shape-giving inputs only, never those of activations.
TEST(Registre, InferenceSansValeursDActivation) {
  const Tenseur x = suite({1, 3, 4, 4});
  // A false flag in constantes makes inferer pass a null value pointer for that input, so a rule
  // that read it could not work. Reshape of 48 values to {0, -1} copies the 1 and deduces 48.
  // Slice keeps [1, 3) of axis 2, so 4 becomes 2. Conv with a 1x1 kernel and stride 2 gives (4 -
  // 1) / 2 + 1 = 2. Unsqueeze counts -1 in the output's rank of 5, hence the last place.
  const struct {
    const char* titre;
    Noeud noeud;
    Entrees entrees;
    std::vector<bool> constantes;
    int opset;
    InfoSortie attendue;
  } cas[] = {
      {"Reshape", noeud("Reshape"), {x, ti({2}, {0, -1})}, {false, true}, 13, {TypeElement::F32, {1, 48}}},
      {"Slice",
       noeud("Slice"),
       {x, ti({1}, {1}), ti({1}, {3}), ti({1}, {2})},
       {false, true, true, true},
       13,
       {TypeElement::F32, {1, 3, 2, 4}}},
      {"Resize",
       noeud("Resize"),
       {x, std::nullopt, tf({4}, {1, 1, 2, 2})},
       {false, false, true},
       13,
       {TypeElement::F32, {1, 3, 8, 8}}},
      {"Squeeze", noeud("Squeeze"), {x, ti({1}, {0})}, {false, true}, 13, {TypeElement::F32, {3, 4, 4}}},
      {"Unsqueeze", noeud("Unsqueeze"), {x, ti({1}, {-1})}, {false, true}, 13, {TypeElement::F32, {1, 3, 4, 4, 1}}},
      {"Shape", noeud("Shape"), {x}, {false}, 13, {TypeElement::I64, {4}}},
      {"Conv",
       noeud("Conv", {{"strides", Ints{2, 2}}}),
       {x, suite({6, 3, 1, 1})},
       {false, false},
       11,
       {TypeElement::F32, {1, 6, 2, 2}}},
      {"Gather", noeud("Gather"), {ti({4}, {1, 3, 4, 4}), ti({}, {2})}, {false, false}, 13, {TypeElement::I64, {}}},
      {"Cast", noeud("Cast", {{"to", std::int64_t{7}}}), {x}, {false}, 13, {TypeElement::I64, {1, 3, 4, 4}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.titre);
    auto s = inferer(c.noeud, c.entrees, c.opset, c.constantes);
    ASSERT_TRUE(s.ok()) << s.erreur();
    // Checked before the element is read, since indexing an empty vector would be undefined.
    ASSERT_EQ(s->size(), 1u);
    EXPECT_EQ((*s)[0].type, c.attendue.type);
    EXPECT_EQ((*s)[0].forme, c.attendue.forme);
  }
}

// Outputs written into kept tensors: same results, same storage when the shape repeats, and
// nothing left over from a larger earlier output.
TEST(Registre, SortiesReutilisees) {
  // Kept through the four runs below; their order matters, as the buffer goes from six values to
  // two and then changes type.
  std::vector<Tenseur> sorties;
  const Tenseur grand = suite({2, 3}), petit = tf({2}, {1, -1});
  const std::vector<const Tenseur*> e1{&grand, &grand};
  ASSERT_TRUE(executer_reference_dans(noeud("Add"), e1, 13, sorties).ok());
  ASSERT_EQ(sorties.size(), 1u);
  // Taken after the first run, when the six sums are in place; Mul then gives six values too, so
  // the address must not move.
  const float* stockage = sorties[0].f.data();
  ASSERT_TRUE(executer_reference_dans(noeud("Mul"), e1, 13, sorties).ok());
  EXPECT_EQ(sorties[0].f.data(), stockage);
  attendre_proche(sorties[0].f, {0, 1, 4, 9, 16, 25});
  const std::vector<const Tenseur*> e2{&petit};
  ASSERT_TRUE(executer_reference_dans(noeud("Relu"), e2, 13, sorties).ok());
  EXPECT_EQ(sorties[0].forme, (Forme{2}));
  // The length is compared first, so four values left from the product would fail here. Relu turns
  // {1, -1} into {1, 0}.
  attendre_proche(sorties[0].f, {1, 0});
  const std::vector<const Tenseur*> e3{&petit};
  ASSERT_TRUE(executer_reference_dans(noeud("Shape"), e3, 13, sorties).ok());
  EXPECT_EQ(sorties[0].type, TypeElement::I64);
  EXPECT_EQ(sorties[0].i, (Ints{2}));
  // Shape writes integers into a tensor that held floats: the old floats must go, or the tensor
  // would carry values of both types.
  EXPECT_TRUE(sorties[0].f.empty());
}

// Every operator takes tensors with an axis of extent 0 and gives an empty output.
TEST(Registre, TenseursVides) {
  const Tenseur vide = tf({0, 3}, {});
  const Tenseur lot_vide = tf({0, 1, 3, 3}, {});
  const Tenseur w = tf({1, 1, 2, 2}, {1, 1, 1, 1});
  // Extents reach 0 in two ways. Some come from the input; others come from a window that does not
  // fit: a kernel of 2 over height 1 gives 1 - 2 + 1 = 0. With stride 2 the pooling formula is
  // floor(-1 / 2) + 1 = 0, where division rounding towards zero would give 1. In Reshape, {3, 0,
  // -1} on {0, 3} copies the 3 of axis 1, and -1 becomes 0.
  const struct {
    const char* titre;
    Noeud noeud;
    Entrees entrees;
    int opset;
    Forme attendue;
  } cas[] = {
      {"Add", noeud("Add"), {vide, tf({3}, {1, 2, 3})}, 13, {0, 3}},
      {"Pow", noeud("Pow"), {vide, tf({}, {2})}, 13, {0, 3}},
      {"Relu", noeud("Relu"), {vide}, 13, {0, 3}},
      {"Sigmoid", noeud("Sigmoid"), {vide}, 13, {0, 3}},
      {"Clip", noeud("Clip"), {vide, tf({}, {0})}, 13, {0, 3}},
      {"Cast", noeud("Cast", {{"to", std::int64_t{7}}}), {vide}, 13, {0, 3}},
      {"Conv, empty batch", noeud("Conv"), {lot_vide, w}, 11, {0, 1, 2, 2}},
      {"Conv, empty spatial axis", noeud("Conv"), {tf({1, 1, 0, 3}, {}), w}, 11, {1, 1, 0, 2}},
      {"Conv, kernel wider than the input", noeud("Conv"), {tf({1, 1, 1, 3}, Floats(3)), w}, 11, {1, 1, 0, 2}},
      {"AveragePool, window wider than the input",
       noeud("AveragePool", {{"kernel_shape", Ints{2, 2}}, {"strides", Ints{2, 2}}}),
       {tf({1, 1, 1, 4}, Floats(4))},
       11,
       {1, 1, 0, 2}},
      {"ConvTranspose", noeud("ConvTranspose"), {lot_vide, w}, 11, {0, 1, 4, 4}},
      {"MatMul", noeud("MatMul"), {vide, tf({3, 2}, Floats(6))}, 13, {0, 2}},
      {"AveragePool", noeud("AveragePool", {{"kernel_shape", Ints{2, 2}}}), {lot_vide}, 11, {0, 1, 2, 2}},
      {"GlobalAveragePool", noeud("GlobalAveragePool"), {lot_vide}, 11, {0, 1, 1, 1}},
      {"BatchNormalization",
       noeud("BatchNormalization"),
       {tf({0, 1, 2}, {}), tf({1}, {1}), tf({1}, {0}), tf({1}, {0}), tf({1}, {1})},
       9,
       {0, 1, 2}},
      {"Softmax", noeud("Softmax"), {vide}, 13, {0, 3}},
      {"Softmax, empty axis", noeud("Softmax"), {tf({3, 0}, {})}, 11, {3, 0}},
      {"ReduceMean", noeud("ReduceMean", {{"axes", Ints{1}}}), {vide}, 13, {0, 1}},
      {"Resize", noeud("Resize"), {lot_vide, std::nullopt, tf({4}, {1, 1, 2, 2})}, 13, {0, 1, 6, 6}},
      {"Transpose", noeud("Transpose"), {vide}, 13, {3, 0}},
      {"Slice", noeud("Slice"), {vide, ti({1}, {1}), ti({1}, {3}), ti({1}, {1})}, 13, {0, 2}},
      {"Concat", noeud("Concat", {{"axis", std::int64_t{1}}}), {vide, tf({0, 1}, {})}, 13, {0, 4}},
      {"Gather", noeud("Gather", {{"axis", std::int64_t{1}}}), {vide, ti({2}, {0, 2})}, 13, {0, 2}},
      {"Reshape", noeud("Reshape"), {vide, ti({3}, {3, 0, -1})}, 13, {3, 3, 0}},
      {"Flatten", noeud("Flatten"), {vide}, 13, {0, 3}},
      {"Unsqueeze", noeud("Unsqueeze"), {vide, ti({1}, {0})}, 13, {1, 0, 3}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.titre);
    const Tenseur y = un(c.noeud, c.entrees, c.opset);
    EXPECT_EQ(y.forme, c.attendue);
    // Both value lists are counted because the Cast row gives integers and the others floats.
    EXPECT_EQ(y.f.size() + y.i.size(), 0u);
  }
}

}  // namespace
}  // namespace vartel::onnx::essai
