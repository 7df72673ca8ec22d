/*
 * Runs single ONNX operators on small tensors and compares the results with values worked out by
 * hand. A table row gives a label, the node with its attributes, its inputs, the opset version to
 * run under and the expected tensor, and verifier goes through the rows. Refused inputs are
 * checked apart, through erreur_de, by looking for a telling fragment of the message. The opset
 * matters where an operator changed its interface, as Clip did.
 */
#include <limits>

#include "ops_outils.h"

namespace vartel::onnx::essai {
namespace {

TEST(Binaires, DiffusionEtTypes) {
  // Shapes are aligned from their last axis and an axis of 1 is repeated: {2, 1, 2} with {3, 1}
  // gives {2, 3, 2}, where the pair 1 2 is multiplied by 1, 10 and 100 before 3 4 is. suite fills
  // a shape with 0, 1, 2 and so on. Integer results are cut towards zero: -7 / 2 is -3, and 5 to
  // the power -1 is 0.
  verifier({
      {"same shape",
       noeud("Add"),
       {tf({2, 2}, {1, 2, 3, 4}), tf({2, 2}, {10, 20, 30, 40})},
       13,
       tf({2, 2}, {11, 22, 33, 44})},
      {"scalar right", noeud("Sub"), {tf({2, 2}, {1, 2, 3, 4}), tf({}, {1})}, 13, tf({2, 2}, {0, 1, 2, 3})},
      {"scalar left", noeud("Sub"), {tf({}, {10}), tf({3}, {1, 2, 3})}, 9, tf({3}, {9, 8, 7})},
      {"leading axes of 1 only",
       noeud("Add"),
       {tf({1, 3}, {1, 2, 3}), tf({3}, {10, 20, 30})},
       13,
       tf({1, 3}, {11, 22, 33})},
      {"row over matrix",
       noeud("Add"),
       {suite({2, 3}), tf({3}, {10, 20, 30})},
       11,
       tf({2, 3}, {10, 21, 32, 13, 24, 35})},
      {"column times row",
       noeud("Add"),
       {tf({2, 1}, {1, 2}), tf({1, 3}, {10, 20, 30})},
       11,
       tf({2, 3}, {11, 21, 31, 12, 22, 32})},
      {"per channel",
       noeud("Mul"),
       {suite({1, 2, 2, 2}), tf({1, 2, 1, 1}, {1, 10})},
       13,
       tf({1, 2, 2, 2}, {0, 1, 2, 3, 40, 50, 60, 70})},
      {"middle axis broadcast",
       noeud("Div"),
       {suite({2, 2, 2}), tf({2, 1, 2}, {1, 2, 4, 8})},
       13,
       tf({2, 2, 2}, {0, 0.5f, 2, 1.5f, 1, 0.625f, 1.5f, 0.875f})},
      {"both sides broadcast",
       noeud("Mul"),
       {tf({2, 1, 2}, {1, 2, 3, 4}), tf({3, 1}, {1, 10, 100})},
       13,
       tf({2, 3, 2}, {1, 2, 10, 20, 100, 200, 3, 4, 30, 40, 300, 400})},
      {"square", noeud("Pow"), {tf({3}, {1, -2, 3}), tf({}, {2})}, 13, tf({3}, {1, 4, 9})},
      {"root", noeud("Pow"), {tf({2}, {4, 9}), tf({2}, {0.5f, 0.5f})}, 13, tf({2}, {2, 3})},
      {"float base, integer exponent", noeud("Pow"), {tf({2}, {2, 3}), ti({}, {3})}, 15, tf({2}, {8, 27})},
      {"integer power", noeud("Pow"), {ti({3}, {2, 3, 5}), ti({3}, {10, 0, -1})}, 13, ti({3}, {1024, 1, 0})},
      {"integer add", noeud("Add"), {ti({3}, {1, 2, 3}), ti({}, {-5})}, 13, ti({3}, {-4, -3, -2})},
      {"integer product of shapes", noeud("Mul"), {ti({2}, {3, 4}), ti({2}, {5, -6})}, 13, ti({2}, {15, -24})},
      {"integer division truncates",
       noeud("Div"),
       {ti({4}, {7, -7, 7, -7}), ti({4}, {2, 2, -2, -2})},
       13,
       ti({4}, {3, -3, -3, 3})},
  });
}

TEST(Binaires, Erreurs) {
  struct E {
    Noeud noeud;
    Entrees entrees;
    // Only a fragment of the message is fixed, so its wording can change around it. In the first
    // case the last axes are 3 and 2, and neither is 1. std::nullopt stands for an input left out,
    // which Sub cannot do without.
    const char* texte;
  } cas[] = {
      {noeud("Add"), {tf({2, 3}, Floats(6)), tf({2}, {1, 2})}, "do not broadcast"},
      {noeud("Mul"), {tf({2}, {1, 2}), ti({2}, {1, 2})}, "element types"},
      {noeud("Div"), {ti({2}, {1, 2}), ti({2}, {1, 0})}, "division by zero"},
      {noeud("Sub"), {tf({2}, {1, 2}), std::nullopt}, "required input 1"},
  };
  for (const auto& c : cas) {
    const std::string e = erreur_de(c.noeud, c.entrees, 13);
    EXPECT_NE(e.find(c.texte), std::string::npos) << e;
  }
}

TEST(Unaires, Activations) {
  const Tenseur x = tf({5}, {-100, -2, 0, 2, 100});
  // By default the hard sigmoid is 0.2 x + 0.5 held within 0 and 1, so 1 gives 0.7 and -3 gives
  // -0.1, raised to 0. With alpha 0.5 and beta 0.1, 1 gives 0.6 and 5 gives 2.6, lowered to 1.
  verifier({
      {"relu", noeud("Relu"), {x}, 14, tf({5}, {0, 0, 0, 2, 100})},
      {"sigmoid stays finite at the extremes",
       noeud("Sigmoid"),
       {x},
       13,
       tf({5}, {0, 0.11920292f, 0.5f, 0.88079708f, 1})},
      {"hard sigmoid defaults", noeud("HardSigmoid"), {tf({4}, {-3, 0, 1, 3})}, 9, tf({4}, {0, 0.5f, 0.7f, 1})},
      {"hard sigmoid alpha beta",
       noeud("HardSigmoid", {{"alpha", 0.5f}, {"beta", 0.1f}}),
       {tf({3}, {1, -1, 5})},
       9,
       tf({3}, {0.6f, 0, 1})},
      {"sqrt", noeud("Sqrt"), {tf({3}, {0, 4, 2.25f})}, 13, tf({3}, {0, 2, 1.5f})},
      {"identity keeps integers", noeud("Identity"), {ti({2}, {7, -1})}, 13, ti({2}, {7, -1})},
      {"relu on integers", noeud("Relu"), {ti({2}, {7, -1})}, 14, ti({2}, {7, 0})},
  });
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The root of a negative number is a NaN in the result and not an error.
  const Tenseur r = un(noeud("Sqrt"), {tf({1}, {-1})}, 13);
  attendre_proche(r.f, {nan});
  // Relu takes integers, as the table shows, but Sigmoid refuses them and names the type it wants.
  EXPECT_NE(erreur_de(noeud("Sigmoid"), {ti({1}, {1})}, 13).find("f32"), std::string::npos);
}

TEST(Clip, BornesSelonOpset) {
  const Tenseur x = tf({3}, {-1, 3, 7});
  // At opset 9 the bounds are attributes; from 11 they are the second and third inputs, and
  // std::nullopt keeps the place of a missing min. The max is applied last: with min 5 and max 2,
  // -1 is raised to 5 and then lowered to 2.
  verifier({
      {"attributes", noeud("Clip", {{"min", 0.0f}, {"max", 6.0f}}), {x}, 9, tf({3}, {0, 3, 6})},
      {"no attribute", noeud("Clip"), {x}, 9, x},
      {"min input only", noeud("Clip"), {x, tf({}, {0})}, 11, tf({3}, {0, 3, 7})},
      {"max input only", noeud("Clip"), {x, std::nullopt, tf({}, {6})}, 11, tf({3}, {-1, 3, 6})},
      {"both inputs", noeud("Clip"), {x, tf({}, {0}), tf({}, {6})}, 13, tf({3}, {0, 3, 6})},
      {"no input bound", noeud("Clip"), {x}, 13, x},
      {"one-element bound", noeud("Clip"), {x, tf({1}, {2})}, 13, tf({3}, {2, 3, 7})},
      {"min above max gives max", noeud("Clip"), {x, tf({}, {5}), tf({}, {2})}, 13, tf({3}, {2, 2, 2})},
      {"integers", noeud("Clip"), {ti({3}, {-5, 0, 5}), ti({}, {-1}), ti({}, {1})}, 12, ti({3}, {-1, 0, 1})},
      {"attributes ignored from 11", noeud("Clip", {{"min", 0.0f}}), {x}, 11, x},
  });
  // A bound of shape {1} passes as a scalar, but one of two elements is refused.
  EXPECT_NE(erreur_de(noeud("Clip"), {x, tf({2}, {0, 1})}, 13).find("scalar"), std::string::npos);
  // The same input that is a valid min at opset 11 is an error at 9, rather than being silently
  // ignored.
  EXPECT_NE(erreur_de(noeud("Clip"), {x, tf({}, {0})}, 9).find("attributes"), std::string::npos);
}

TEST(Cast, Cibles) {
  // The target is an ONNX element type code, named by each label. Narrower integers keep their low
  // bits: 4294967297 is 2^32 + 1 and becomes 1 as int32, and 300 becomes 300 - 256 = 44 as uint8.
  // Bool, int32 and uint8 results are compared with the same integer tensors as int64.
  verifier({
      {"float to int64 truncates",
       noeud("Cast", {{"to", std::int64_t{7}}}),
       {tf({3}, {1.7f, -1.7f, 0})},
       13,
       ti({3}, {1, -1, 0})},
      {"float to bool", noeud("Cast", {{"to", std::int64_t{9}}}), {tf({3}, {0, 0.5f, -2})}, 13, ti({3}, {0, 1, 1})},
      {"int to float", noeud("Cast", {{"to", std::int64_t{1}}}), {ti({2}, {3, -4})}, 9, tf({2}, {3, -4})},
      {"int64 to int32 wraps",
       noeud("Cast", {{"to", std::int64_t{6}}}),
       {ti({2}, {4294967297LL, -1})},
       13,
       ti({2}, {1, -1})},
      {"int to bool", noeud("Cast", {{"to", std::int64_t{9}}}), {ti({2}, {0, 5})}, 13, ti({2}, {0, 1})},
      {"float to uint8 wraps", noeud("Cast", {{"to", std::int64_t{2}}}), {tf({1}, {300})}, 13, ti({1}, {44})},
      {"float to float", noeud("Cast", {{"to", std::int64_t{1}}}), {tf({1}, {2.5f})}, 13, tf({1}, {2.5f})},
      {"nan to int gives 0",
       noeud("Cast", {{"to", std::int64_t{7}}}),
       {tf({1}, {std::numeric_limits<float>::quiet_NaN()})},
       13,
       ti({1}, {0})},
  });
  // An unsupported target is refused with its code in the message, and a missing one with the
  // attribute's name.
  EXPECT_NE(erreur_de(noeud("Cast", {{"to", std::int64_t{8}}}), {tf({1}, {1})}, 13).find("8"), std::string::npos);
  EXPECT_NE(erreur_de(noeud("Cast"), {tf({1}, {1})}, 13).find("'to'"), std::string::npos);
}

TEST(Constant, Valeurs) {
  // Constant has no input and takes its value from whichever attribute is present. A single number
  // gives a tensor of shape {}, a list one axis of its length.
  verifier({
      {"tensor", noeud("Constant", {{"value", ti({2}, {4, 5})}}), {}, 9, ti({2}, {4, 5})},
      {"value_float", noeud("Constant", {{"value_float", 1.5f}}), {}, 13, tf({}, {1.5f})},
      {"value_ints", noeud("Constant", {{"value_ints", Ints{1, 2, 3}}}), {}, 13, ti({3}, {1, 2, 3})},
      {"value_int", noeud("Constant", {{"value_int", std::int64_t{-2}}}), {}, 13, ti({}, {-2})},
  });
  // The shape announces 3 elements and the data has 1, so the mismatch must be reported and not
  // filled in.
  EXPECT_NE(erreur_de(noeud("Constant", {{"value", tf({3}, {1})}}), {}, 13).find("holds 1"), std::string::npos);
  EXPECT_NE(erreur_de(noeud("Constant"), {}, 13).find("value"), std::string::npos);
}

}  // namespace
}  // namespace vartel::onnx::essai
