/*
 * Checks the operators that rearrange, cut or describe tensors without computing on their values:
 * Shape, Reshape, Flatten, Squeeze, Unsqueeze, Concat, Slice, Gather and Transpose. Much of the
 * coverage concerns how axes, bounds and negative indices are resolved, and how an argument moves
 * from attribute to input as the opset rises. Tables cover results and errors, with both float and
 * integer data. Where an output's shape depends on the values of an input, separate inference
 * calls check that a non-constant input is refused with a message saying so.
 */
#include <limits>

#include "ops_outils.h"

namespace vartel::onnx::essai {
namespace {

// The extreme values serve as open-ended Slice bounds and as oversized steps, where careless index
// arithmetic would overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(Shape, IntervallesSelonOpset) {
  const Tenseur x = suite({2, 3, 4});
  // Bounds are resolved against the rank, here 3, and then clamped: start -2 becomes 1 and end 10
  // becomes 3, leaving {3, 4}. A start past the end gives an empty list, not an error. Before
  // opset 15 the start attribute has no effect.
  verifier({
      {"whole", noeud("Shape"), {x}, 13, ti({3}, {2, 3, 4})},
      {"start", noeud("Shape", {{"start", std::int64_t{1}}}), {x}, 15, ti({2}, {3, 4})},
      {"negative end", noeud("Shape", {{"end", std::int64_t{-1}}}), {x}, 15, ti({2}, {2, 3})},
      {"clamped", noeud("Shape", {{"start", std::int64_t{-2}}, {"end", std::int64_t{10}}}), {x}, 15, ti({2}, {3, 4})},
      {"empty range", noeud("Shape", {{"start", std::int64_t{2}}, {"end", std::int64_t{1}}}), {x}, 15, ti({0}, {})},
      {"start ignored before 15", noeud("Shape", {{"start", std::int64_t{1}}}), {x}, 13, ti({3}, {2, 3, 4})},
      {"empty tensor", noeud("Shape"), {tf({0, 3}, {})}, 13, ti({2}, {0, 3})},
  });
}

TEST(Reshape, ZeroMoinsUnEtAllowzero) {
  const Tenseur x = suite({2, 3, 4});
  // Expected tensors reuse the data of x unchanged, so a row fails if reshaping reorders any
  // element.
  auto formee = [&](Forme f) { return tf(std::move(f), x.f); };
  // A 0 copies the input dimension at the same position, and -1 takes what is left: {0, -1} on 24
  // elements gives 2, then 24 / 2 = 12. With allowzero the 0 is a literal extent. Flatten
  // multiplies the extents before the axis into rows and the rest into columns, so axis 0 gives
  // {1, 24}, and an axis equal to the rank is legal and gives {24, 1}.
  verifier({
      {"-1 inferred", noeud("Reshape"), {x, ti({2}, {4, -1})}, 13, formee({4, 6})},
      {"0 copies", noeud("Reshape"), {x, ti({2}, {0, -1})}, 13, formee({2, 12})},
      {"0 twice", noeud("Reshape"), {x, ti({4}, {0, 0, 2, 2})}, 13, formee({2, 3, 2, 2})},
      {"flat", noeud("Reshape"), {x, ti({1}, {-1})}, 9, formee({24})},
      {"allowzero keeps a real 0",
       noeud("Reshape", {{"allowzero", std::int64_t{1}}}),
       {tf({0, 3}, {}), ti({2}, {3, 0})},
       14,
       tf({3, 0}, {})},
      {"empty input with -1", noeud("Reshape"), {tf({0, 4}, {}), ti({2}, {-1, 2})}, 13, tf({0, 2}, {})},
      {"integers", noeud("Reshape"), {ti({2, 2}, {1, 2, 3, 4}), ti({1}, {4})}, 13, ti({4}, {1, 2, 3, 4})},
      {"flatten default", noeud("Flatten"), {x}, 13, formee({2, 12})},
      {"flatten axis 0", noeud("Flatten", {{"axis", std::int64_t{0}}}), {x}, 13, formee({1, 24})},
      {"flatten axis -1", noeud("Flatten", {{"axis", std::int64_t{-1}}}), {x}, 13, formee({6, 4})},
      {"flatten axis = rank", noeud("Flatten", {{"axis", std::int64_t{3}}}), {x}, 13, formee({24, 1})},
  });
  // Four zeros fail on a rank 3 input because the last has nothing to copy. Target {3, 0} on a {0,
  // 3} input becomes {3, 3} without allowzero, 9 elements against none. With allowzero, 0 beside
  // -1 is refused because any extent would fit the -1.
  verifier_erreurs({
      {"sizes differ", noeud("Reshape"), {x, ti({2}, {5, -1})}, 13, "cannot reshape"},
      {"two -1", noeud("Reshape"), {x, ti({2}, {-1, -1})}, 13, "more than one -1"},
      {"0 beyond rank", noeud("Reshape"), {x, ti({4}, {0, 0, 0, 0})}, 13, "no input dimension"},
      {"0 without allowzero copies", noeud("Reshape"), {tf({0, 3}, {}), ti({2}, {3, 0})}, 13, "cannot reshape"},
      {"allowzero with 0 and -1",
       noeud("Reshape", {{"allowzero", std::int64_t{1}}}),
       {x, ti({2}, {0, -1})},
       14,
       "both 0 and -1"},
      {"flatten axis", noeud("Flatten", {{"axis", std::int64_t{4}}}), {x}, 13, "out of range"},
  });
  // The last list marks the shape input as not constant. Its values decide the output shape, so
  // inference has to fail even though the tensor is supplied.
  auto r = inferer(noeud("Reshape"), {x, ti({2}, {4, -1})}, 13, {true, false});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.erreur().find("must be a constant"), std::string::npos) << r.erreur();
}

TEST(Squeeze, AxesEnAttributOuEnEntree) {
  const Tenseur x = suite({1, 3, 1, 2});
  auto formee = [&](Forme f) { return tf(std::move(f), x.f); };
  // Unsqueeze axes count positions in the output, not the input: {0, 5} on rank 4 addresses an
  // output of rank 6, and -1 with one new axis means position 4. Squeeze axes count in the input,
  // so -2 is axis 2 there, and without axes each extent of 1 is removed.
  verifier({
      {"attribute axes", noeud("Squeeze", {{"axes", Ints{0, -2}}}), {x}, 11, formee({3, 2})},
      {"no axes", noeud("Squeeze"), {x}, 13, formee({3, 2})},
      {"input axes", noeud("Squeeze"), {x, ti({1}, {2})}, 13, formee({1, 3, 2})},
      {"unsqueeze attribute", noeud("Unsqueeze", {{"axes", Ints{0, 5}}}), {x}, 11, formee({1, 1, 3, 1, 2, 1})},
      {"unsqueeze input negative", noeud("Unsqueeze"), {x, ti({1}, {-1})}, 13, formee({1, 3, 1, 2, 1})},
      {"unsqueeze scalar", noeud("Unsqueeze"), {ti({}, {7}), ti({1}, {0})}, 13, ti({1}, {7})},
  });
  // Duplicates are found after negative axes are resolved: with two new axes the output has rank
  // 6, so -6 is axis 0 again. Up to opset 12 axes must be an attribute, and passing them as an
  // input is an error.
  verifier_erreurs({
      {"not of extent 1", noeud("Squeeze", {{"axes", Ints{1}}}), {x}, 11, "extent 3"},
      {"axes input before 13", noeud("Squeeze"), {x, ti({1}, {0})}, 11, "attribute"},
      {"repeated axes", noeud("Unsqueeze"), {x, ti({2}, {0, -6})}, 13, "twice"},
      {"unsqueeze without axes", noeud("Unsqueeze"), {x}, 13, "axes are missing"},
      {"axis out of range", noeud("Squeeze", {{"axes", Ints{4}}}), {x}, 11, "out of range"},
  });
}

TEST(Concat, BlocsLeLongDeLAxe) {
  // Joining on an inner axis interleaves the inputs row by row: {1}, {2} with {3, 4}, {5, 6} gives
  // 1, 3, 4, then 2, 5, 6. Appending whole buffers would only be right for axis 0. A part of
  // extent 0 contributes nothing but is accepted.
  verifier({
      {"axis 1",
       noeud("Concat", {{"axis", std::int64_t{1}}}),
       {tf({2, 1}, {1, 2}), tf({2, 2}, {3, 4, 5, 6})},
       13,
       tf({2, 3}, {1, 3, 4, 2, 5, 6})},
      {"negative axis, integers",
       noeud("Concat", {{"axis", std::int64_t{-1}}}),
       {ti({2}, {1, 48}), ti({1}, {320})},
       13,
       ti({3}, {1, 48, 320})},
      {"empty part", noeud("Concat", {{"axis", std::int64_t{0}}}), {tf({0}, {}), tf({2}, {1, 2})}, 11, tf({2}, {1, 2})},
      {"three inputs axis 0",
       noeud("Concat", {{"axis", std::int64_t{0}}}),
       {tf({1, 2}, {1, 2}), tf({1, 2}, {3, 4}), tf({1, 2}, {5, 6})},
       9,
       tf({3, 2}, {1, 2, 3, 4, 5, 6})},
  });
  // Even a lone input needs the axis attribute, which has no default.
  verifier_erreurs({
      {"other axis differs",
       noeud("Concat", {{"axis", std::int64_t{0}}}),
       {tf({1, 2}, {1, 2}), tf({1, 3}, {1, 2, 3})},
       13,
       "differ outside"},
      {"no axis", noeud("Concat"), {tf({1}, {1})}, 13, "'axis'"},
      {"types", noeud("Concat", {{"axis", std::int64_t{0}}}), {tf({1}, {1}), ti({1}, {1})}, 13, "element types"},
      {"ranks", noeud("Concat", {{"axis", std::int64_t{0}}}), {tf({1}, {1}), tf({1, 1}, {1})}, 13, "ranks"},
  });
}

TEST(Slice, BornesPasEtAxes) {
  const Tenseur x = suite({3, 4});  // rows 0..3, 4..7, 8..11
  // Builds the inputs in their fixed order: data, starts, ends, axes, steps. Each list is given
  // the length of debuts, so the row testing different lengths has to spell out its inputs itself.
  auto s = [](Ints debuts, Ints fins, std::optional<Ints> axes = std::nullopt, std::optional<Ints> pas = std::nullopt) {
    const auto n = static_cast<std::int64_t>(debuts.size());
    Entrees e{std::nullopt, ti({n}, debuts), ti({n}, fins)};
    // An absent axes input still takes its slot; otherwise the steps pushed next would be read as
    // axes.
    e.push_back(axes ? std::optional<Tenseur>(ti({n}, *axes)) : std::nullopt);
    if (pas) e.push_back(ti({n}, *pas));
    return e;
  };
  auto avec = [&](Entrees e) {
    // Fills the slot that s left empty for the data; e is a copy, so the caller's list isn't
    // changed.
    e[0] = x;
    return e;
  };
  // Going backwards, an end of kMin is the way to include index 0, because -1 would mean the last
  // element. Ends are exclusive: step -2 from 3 to 0 visits columns 3 and 1. Steps of kMax and
  // kMin must still select the first element; adding kMax to an extent before dividing, or
  // negating kMin, would overflow. Bounds beyond the axis are clamped, and a start after the end
  // yields an extent of 0.
  verifier({
      {"rows", noeud("Slice"), avec(s({1}, {3}, Ints{0})), 13, tf({2, 4}, {4, 5, 6, 7, 8, 9, 10, 11})},
      {"negative bounds", noeud("Slice"), avec(s({-3}, {-1}, Ints{1})), 13, tf({3, 2}, {1, 2, 5, 6, 9, 10})},
      {"reverse", noeud("Slice"), avec(s({-1}, {kMin}, Ints{1}, Ints{-1})), 13,
       tf({3, 4}, {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8})},
      {"steps of 2", noeud("Slice"), avec(s({0, 1}, {3, 4}, Ints{0, 1}, Ints{2, 2})), 13, tf({2, 2}, {1, 3, 9, 11})},
      {"end clamped", noeud("Slice"), avec(s({0}, {kMax}, Ints{0})), 10, x},
      {"negative axis", noeud("Slice"), avec(s({2}, {100}, Ints{-1})), 11, tf({3, 2}, {2, 3, 6, 7, 10, 11})},
      {"step -2", noeud("Slice"), avec(s({3}, {0}, Ints{1}, Ints{-2})), 13, tf({3, 2}, {3, 1, 7, 5, 11, 9})},
      {"empty", noeud("Slice"), avec(s({2}, {1}, Ints{0})), 13, tf({0, 4}, {})},
      {"default axes", noeud("Slice"), avec(s({1, 1}, {2, 3})), 13, tf({1, 2}, {5, 6})},
      {"step beyond the axis", noeud("Slice"), avec(s({0}, {4}, Ints{1}, Ints{kMax})), 13, tf({3, 1}, {0, 4, 8})},
      {"negative step beyond the axis", noeud("Slice"), avec(s({3}, {-100}, Ints{1}, Ints{kMin})), 13,
       tf({3, 1}, {3, 7, 11})},
      {"attributes before 10",
       noeud("Slice", {{"starts", Ints{1}}, {"ends", Ints{2}}, {"axes", Ints{1}}}),
       {x},
       9,
       tf({3, 1}, {1, 5, 9})},
      {"integers",
       noeud("Slice"),
       {ti({5}, {10, 11, 12, 13, 14}), ti({1}, {1}), ti({1}, {-1})},
       13,
       ti({3}, {11, 12, 13})},
  });
  // Axes 1 and -1 name the same axis at rank 2, so they count as a repetition.
  verifier_erreurs({
      {"step 0", noeud("Slice"), avec(s({0}, {1}, Ints{0}, Ints{0})), 13, "step is 0"},
      {"lengths", noeud("Slice"), {x, ti({2}, {0, 0}), ti({1}, {1})}, 13, "different lengths"},
      {"repeated axis", noeud("Slice"), avec(s({0, 0}, {1, 1}, Ints{1, -1})), 13, "twice"},
      {"no ends", noeud("Slice"), {x, ti({1}, {0})}, 13, "required"},
      {"attributes missing before 10", noeud("Slice"), {x}, 9, "required"},
  });
  // With starts marked as non-constant the output extent is unknown, and the message has to name
  // that input.
  auto r = inferer(noeud("Slice"), avec(s({1}, {3})), 13, {true, false, true});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.erreur().find("starts"), std::string::npos) << r.erreur();
}

TEST(Gather, Indices) {
  const Tenseur x = tf({3, 2}, {1, 2, 3, 4, 5, 6});
  // The shape of the indices replaces the gathered axis: {2, 1} on axis 0 of {3, 2} gives {2, 1,
  // 2}, a scalar index removes the axis, and an empty index list leaves an extent of 0. Index -1
  // on axis 1 picks column 1.
  verifier({
      {"axis 0", noeud("Gather"), {x, ti({2}, {2, 0})}, 13, tf({2, 2}, {5, 6, 1, 2})},
      {"scalar negative index on axis 1",
       noeud("Gather", {{"axis", std::int64_t{1}}}),
       {x, ti({}, {-1})},
       11,
       tf({3}, {2, 4, 6})},
      {"2-D indices", noeud("Gather"), {x, ti({2, 1}, {1, 1})}, 13, tf({2, 1, 2}, {3, 4, 3, 4})},
      {"shape element", noeud("Gather"), {ti({4}, {1, 3, 48, 320}), ti({}, {3})}, 13, ti({}, {320})},
      {"no index", noeud("Gather"), {x, ti({0}, {})}, 13, tf({0, 2}, {})},
  });
  // Axis 0 has extent 3, so 3 is the first index past the end.
  verifier_erreurs({
      {"out of range", noeud("Gather"), {x, ti({1}, {3})}, 13, "out of range"},
      {"float indices", noeud("Gather"), {x, tf({1}, {0})}, 13, "integers"},
      {"axis", noeud("Gather", {{"axis", std::int64_t{2}}}), {x, ti({1}, {0})}, 13, "out of range"},
  });
}

TEST(Transpose, Permutations) {
  // Output axis i takes input axis perm[i]: {0, 2, 3, 1} moves channels last, so the second output
  // value is channel 1 of the first pixel, 6. When the last axis stays put, as in the middle swap,
  // pairs such as 4, 5 move together.
  verifier({
      {"default reverses", noeud("Transpose"), {suite({2, 3})}, 13, tf({3, 2}, {0, 3, 1, 4, 2, 5})},
      {"channels last",
       noeud("Transpose", {{"perm", Ints{0, 2, 3, 1}}}),
       {suite({1, 2, 2, 3})},
       13,
       tf({1, 2, 3, 2}, {0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11})},
      {"middle swap",
       noeud("Transpose", {{"perm", Ints{1, 0, 2}}}),
       {suite({2, 2, 2})},
       13,
       tf({2, 2, 2}, {0, 1, 4, 5, 2, 3, 6, 7})},
      {"integers", noeud("Transpose"), {ti({2, 2}, {1, 2, 3, 4})}, 9, ti({2, 2}, {1, 3, 2, 4})},
  });
  verifier_erreurs({
      {"not a permutation", noeud("Transpose", {{"perm", Ints{0, 0}}}), {suite({2, 2})}, 13, "permutation"},
      {"wrong length", noeud("Transpose", {{"perm", Ints{0}}}), {suite({2, 2})}, 13, "rank 2"},
  });
}

}  // namespace
}  // namespace vartel::onnx::essai
