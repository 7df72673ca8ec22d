/*
 * Resamples tiny tensors through the reference operators and compares the result with values
 * worked out by hand. A row names a node, its inputs, an opset and the expected tensor; verifier
 * runs the node and also holds shape inference to the same shape and type. Failing rows go through
 * verifier_erreurs, which looks for a fragment of the error text. The input layout changes with
 * the opset: at 9 and 10 scales come second, while from 11 roi comes second, scales third and
 * sizes fourth.
 */
#include "ops_outils.h"

namespace vartel::onnx::essai {
namespace {

// One image of one channel, rows {1, 2} and {3, 4}, so a result shows which source pixels were
// read and with what weights.
const Tenseur kCarre = tf({1, 1, 2, 2}, {1, 2, 3, 4});
// Present but without values, which differs from nullopt: it fills the roi or scales place in the
// opset 11 rows and must count there as not given.
const Tenseur kVide = tf({0}, {});

Noeud resize(std::map<std::string, ValeurAttribut> attributs) { return noeud("Resize", std::move(attributs)); }

// Inputs of the opset 13 form: X, absent roi, scales.
Entrees par_echelles(const Tenseur& x, Floats echelles) {
  // The tensor has one axis as long as the list, so a list of the wrong length reaches the
  // operator unchanged: two scales for kCarre give the "rank 4" error below.
  return {x, std::nullopt, tf({static_cast<std::int64_t>(echelles.size())}, echelles)};
}
// Sizes are the fourth input; roi and scales stay absent in front of them, since giving both
// scales and sizes is refused.
Entrees par_tailles(const Tenseur& x, Ints tailles) {
  return {x, std::nullopt, std::nullopt, ti({static_cast<std::int64_t>(tailles.size())}, tailles)};
}

// At scale 2, half_pixel reads output i at (i + 0.5) / 2 - 0.5, that is -0.25, 0.25, 0.75, 1.25;
// held to the edges, linear turns {1, 2} into 1, 1.25, 1.75, 2. Asymmetric reads i / 2 and gives
// 1, 1.5, 2, 2. Align_corners from 2 to 3 reads 0, 0.5, 1 and gives 1, 1.5, 2.
TEST(Resize, ModesEtTransformations) {
  const std::string lineaire = "linear", proche = "nearest";
  // Each pixel doubled along both axes. Half_pixel rounded to nearest and asymmetric with floor
  // both pick the indices 0, 0, 1, 1, so several rows share this result.
  const Tenseur repete = tf({1, 1, 4, 4}, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4});
  // Tripled, it is read at -1/3, 0, 1/3, 2/3, 1, 4/3. Floor picks 0, 0, 0, 0, 1, 1 after clamping
  // and ceil picks 0, 0, 1, 1, 1, 1, which tells the rounding modes apart.
  const Tenseur deux = tf({1, 2}, {1, 2});
  // Halved with half_pixel, it is read at 0.5 and 2.5, exact ties: prefer_floor gives {1, 3},
  // prefer_ceil {2, 4} and linear {1.5, 3.5}. When doubled by cubic, the two middle outputs read
  // indices 0 to 3, all inside, so exclude_outside leaves 2.296875 and 2.703125 unchanged.
  const Tenseur quatre = tf({4}, {1, 2, 3, 4});
  // For tf_crop_and_resize, roi 0.25 to 0.75 of five values at scale 1 gives floor(5 * 0.5) = 2
  // outputs, read at 1 and 3. With roi 0.5 to 1.5 and size 3 the places are 2, 4, 6; the last lies
  // past index 4 and takes the extrapolation value 10. At opset 10, scale 0.6 gives floor(2.4) = 2
  // outputs, and the second, at 1.67, must read index 2.
  verifier({
      {"nearest half_pixel", resize({}), par_echelles(kCarre, {1, 1, 2, 2}), 13, repete},
      {"nearest asymmetric floor",
       resize({{"coordinate_transformation_mode", std::string("asymmetric")}, {"nearest_mode", std::string("floor")}}),
       par_echelles(kCarre, {1, 1, 2, 2}), 13, repete},
      {"linear half_pixel", resize({{"mode", lineaire}}), par_echelles(kCarre, {1, 1, 2, 2}), 13,
       tf({1, 1, 4, 4}, {1, 1.25f, 1.75f, 2, 1.5f, 1.75f, 2.25f, 2.5f, 2.5f, 2.75f, 3.25f, 3.5f, 3, 3.25f, 3.75f, 4})},
      {"linear align_corners by sizes",
       resize({{"mode", lineaire}, {"coordinate_transformation_mode", std::string("align_corners")}}),
       par_tailles(kCarre, {1, 1, 3, 3}), 13, tf({1, 1, 3, 3}, {1, 1.5f, 2, 2, 2.5f, 3, 3, 3.5f, 4})},
      {"linear asymmetric", resize({{"mode", lineaire}, {"coordinate_transformation_mode", std::string("asymmetric")}}),
       par_echelles(kCarre, {1, 1, 2, 2}), 13,
       tf({1, 1, 4, 4}, {1, 1.5f, 2, 2, 2, 2.5f, 3, 3, 3, 3.5f, 4, 4, 3, 3.5f, 4, 4})},
      {"half_pixel to one pixel averages", resize({{"mode", lineaire}}), par_tailles(kCarre, {1, 1, 1, 1}), 13,
       tf({1, 1, 1, 1}, {2.5f})},
      {"pytorch_half_pixel to one pixel takes the first",
       resize({{"mode", lineaire}, {"coordinate_transformation_mode", std::string("pytorch_half_pixel")}}),
       par_tailles(kCarre, {1, 1, 1, 1}), 13, tf({1, 1, 1, 1}, {1})},
      {"linear down-sampling", resize({{"mode", lineaire}}), par_echelles(quatre, {0.5f}), 13, tf({2}, {1.5f, 3.5f})},
      {"tf_half_pixel_for_nearest",
       resize({{"coordinate_transformation_mode", std::string("tf_half_pixel_for_nearest")}}), par_tailles(quatre, {2}),
       13, tf({2}, {2, 4})},
      {"round_prefer_floor", resize({}), par_echelles(deux, {1, 3}), 13, tf({1, 6}, {1, 1, 1, 2, 2, 2})},
      {"round_prefer_ceil on halves", resize({{"nearest_mode", std::string("round_prefer_ceil")}}),
       par_tailles(quatre, {2}), 13, tf({2}, {2, 4})},
      {"round_prefer_floor on halves", resize({}), par_tailles(quatre, {2}), 13, tf({2}, {1, 3})},
      {"floor", resize({{"nearest_mode", std::string("floor")}}), par_echelles(deux, {1, 3}), 13,
       tf({1, 6}, {1, 1, 1, 1, 2, 2})},
      {"ceil", resize({{"nearest_mode", std::string("ceil")}}), par_echelles(deux, {1, 3}), 13,
       tf({1, 6}, {1, 1, 2, 2, 2, 2})},
      {"cubic", resize({{"mode", std::string("cubic")}}), par_echelles(quatre, {2}), 13,
       tf({8}, {0.89453125f, 1.19140625f, 1.66796875f, 2.296875f, 2.703125f, 3.33203125f, 3.80859375f, 4.10546875f})},
      {"cubic excluding outside", resize({{"mode", std::string("cubic")}, {"exclude_outside", std::int64_t{1}}}),
       par_echelles(quatre, {2}), 13,
       tf({8}, {0.86363636f, 1.17314488f, 1.64528302f, 2.296875f, 2.703125f, 3.35471698f, 3.82685512f, 4.13636364f})},
      {"tf_crop_and_resize",
       resize({{"mode", lineaire}, {"coordinate_transformation_mode", std::string("tf_crop_and_resize")}}),
       {tf({5}, {1, 2, 3, 4, 5}), tf({2}, {0.25f, 0.75f}), tf({1}, {1})},
       13,
       tf({2}, {2, 4})},
      {"tf_crop_and_resize extrapolates",
       resize({{"mode", lineaire},
               {"coordinate_transformation_mode", std::string("tf_crop_and_resize")},
               {"extrapolation_value", 10.0f}}),
       {tf({5}, {1, 2, 3, 4, 5}), tf({2}, {0.5f, 1.5f}), std::nullopt, ti({1}, {3})},
       13,
       tf({3}, {3, 5, 10})},
      {"empty roi and scales placeholders at opset 11",
       resize({}),
       {kCarre, kVide, kVide, ti({4}, {1, 1, 4, 4})},
       11,
       repete},
      {"scales with an empty roi at opset 11", resize({}), {kCarre, kVide, tf({4}, {1, 1, 2, 2})}, 11, repete},
      {"opset 10 nearest up-sampling takes the lower pixel",
       resize({}),
       {deux, tf({2}, {1, 3})},
       10,
       tf({1, 6}, {1, 1, 1, 2, 2, 2})},
      {"opset 10 nearest down-sampling", resize({}), {quatre, tf({1}, {0.6f})}, 10, tf({2}, {1, 3})},
      {"opset 10 linear is asymmetric",
       resize({{"mode", lineaire}}),
       {tf({2}, {1, 2}), tf({1}, {2})},
       10,
       tf({4}, {1, 1.5f, 2, 2})},
      {"Upsample nearest", noeud("Upsample"), {kCarre, tf({4}, {1, 1, 2, 2})}, 9, repete},
      {"Upsample linear",
       noeud("Upsample", {{"mode", lineaire}}),
       {kCarre, tf({4}, {1, 1, 2, 2})},
       9,
       tf({1, 1, 4, 4}, {1, 1.5f, 2, 2, 2, 2.5f, 3, 3, 3, 3.5f, 4, 4, 3, 3.5f, 4, 4})},
      {"channel axis, one axis at a time",
       resize({{"mode", lineaire}, {"coordinate_transformation_mode", std::string("asymmetric")}}),
       par_echelles(tf({1, 2, 1, 1}, {1, 3}), {1, 2, 1, 1}), 13, tf({1, 4, 1, 1}, {1, 2, 3, 3})},
      {"first and last axes",
       resize({{"coordinate_transformation_mode", std::string("asymmetric")}, {"nearest_mode", std::string("floor")}}),
       par_echelles(tf({2, 1, 2}, {1, 2, 3, 4}), {2, 1, 2}), 13,
       tf({4, 1, 4}, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4})},
      {"unit scales copy", resize({{"mode", lineaire}}), par_echelles(kCarre, {1, 1, 1, 1}), 13, kCarre},
  });
}

TEST(Resize, Erreurs) {
  const Tenseur echelles = tf({4}, {1, 1, 2, 2});
  // The rows cover the choice between scales and sizes, attribute values, the sign and range of
  // scales, and the roi that cropping needs. In the last row the source axis has extent 0 and the
  // target 2, so there is no pixel to read from.
  verifier_erreurs({
      {"both", resize({}), {kCarre, std::nullopt, echelles, ti({4}, {1, 1, 4, 4})}, 13, "exactly one"},
      {"neither", resize({}), {kCarre}, 13, "exactly one"},
      {"scales length", resize({}), par_echelles(kCarre, {2, 2}), 13, "rank 4"},
      {"cubic at opset 10", resize({{"mode", std::string("cubic")}}), {kCarre, echelles}, 10, "mode"},
      {"unknown transformation", resize({{"coordinate_transformation_mode", std::string("half")}}),
       par_echelles(kCarre, {1, 1, 2, 2}), 13, "coordinate_transformation_mode"},
      {"unknown nearest_mode", resize({{"nearest_mode", std::string("round")}}), par_echelles(kCarre, {1, 1, 2, 2}), 13,
       "nearest_mode"},
      {"negative scale", resize({}), par_echelles(kCarre, {1, 1, -2, 2}), 13, "scale"},
      {"Upsample shrinking", noeud("Upsample"), {kCarre, tf({4}, {1, 1, 0.5f, 0.5f})}, 9, "scale"},
      {"crop without roi", resize({{"coordinate_transformation_mode", std::string("tf_crop_and_resize")}}),
       par_echelles(kCarre, {1, 1, 2, 2}), 13, "roi"},
      {"empty to non-empty", resize({}), par_tailles(tf({1, 0}, {}), {1, 2}), 13, "empty axis"},
  });
  // The same inputs resize well when executed. Here the flag for input 2 hides the values of
  // scales, so the output shape cannot be computed and the error must name that input.
  auto r = inferer(resize({}), par_echelles(kCarre, {1, 1, 2, 2}), 13, {true, true, false});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.erreur().find("scales"), std::string::npos) << r.erreur();
}

}  // namespace
}  // namespace vartel::onnx::essai
